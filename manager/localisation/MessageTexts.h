/*
 * Each message that code looks up in the string table is one constant holding its key and its
 * default text. MessageText asks the table for Key and gets Text back when the table has none. The
 * returned text still holds its placeholders, which the calling code fills. A translated value
 * therefore needs the same placeholders in the same order. A constant left out of
 * kTemplateMessageTexts still works through MessageText, but it never reaches the template.
 */
#pragma once
// Messages of the string table whose built-in text (resources/BuiltInStrings.lng) and default text (the one the
// lookup passes) are the same: one constant holds both, and the language template ("/lang_dumpx") lists each
// after the forms' texts, so that a translator sees them.
#include <string>

// Both members point at string literals with static storage, so nothing is owned or freed and
// every constant stays valid for the whole run. The table matches keys without regard to case, so
// two keys that differ only in case would find the same entry.
struct TMessageText {
  const wchar_t* Key;
  const wchar_t* Text;
};

// The server certificate (model/CertificateNotice.cpp).
inline constexpr TMessageText kCertificateValidUntil{L"res_certificate_valid_until", L"Certificate valid until %s"};
// Each of these takes one %s, so the date reaches the text already as a string.
inline constexpr TMessageText kCertificateExpiresOn{L"res_certificate_expires_on", L"Certificate expires on %s"};
inline constexpr TMessageText kCertificateExpiredOn{L"res_certificate_expired_on", L"Certificate expired on %s"};
inline constexpr TMessageText kTrayCertificateExpires{L"res_tray_certificate_expires", L"certificate expires on %s"};
inline constexpr TMessageText kTrayCertificateExpired{L"res_tray_certificate_expired", L"certificate expired on %s"};
inline constexpr TMessageText kCertificateExpiresNotice{L"res_certificate_expires_notice",
                                                         L"The server certificate expires on %s."};
inline constexpr TMessageText kCertificateExpiredNotice{L"res_certificate_expired_notice",
                                                         L"The server certificate expired on %s."};
inline constexpr TMessageText kCertificateUnknown{L"res_certificate_unknown", L"Certificate date unknown: %s"};
// This is the only keystore text without a placeholder. Every other keystore text holds one %s for
// the keystore.
inline constexpr TMessageText kKeystoreNone{L"res_keystore_none", L"the secure connector names no keystore"};
inline constexpr TMessageText kKeystoreMissing{L"res_keystore_missing", L"keystore %s not found"};
inline constexpr TMessageText kKeystoreFolder{L"res_keystore_folder", L"keystore %s is a folder"};
inline constexpr TMessageText kKeystoreUnreadable{L"res_keystore_unreadable", L"keystore %s cannot be read"};
inline constexpr TMessageText kKeystoreTruncated{L"res_keystore_truncated", L"keystore %s is cut short"};
// JKS and PKCS12 are keystore format names and stay as they are in a translation.
inline constexpr TMessageText kKeystoreOtherType{L"res_keystore_other_type", L"keystore %s is neither JKS nor PKCS12"};
inline constexpr TMessageText kKeystoreWrongPassword{L"res_keystore_wrong_password",
                                                      L"the connector's password does not open keystore %s"};
inline constexpr TMessageText kKeystoreNoCertificate{L"res_keystore_no_certificate",
                                                      L"keystore %s holds no server certificate"};
inline constexpr TMessageText kKeystoreDamaged{L"res_keystore_damaged", L"keystore %s is damaged"};

// The command line (commands/Commands.cpp).
inline constexpr TMessageText kCmdUsage{L"res_cmd_usage", L"Usage: OtManager.exe [command]"};
// The numbers 0, 1 and 2 in this text describe exit codes, so a translation keeps them unchanged.
inline constexpr TMessageText kCmdUsageStatus{L"res_cmd_usage_status",
                                     L"the state of the services; exit code 0 when both run, 1 when one does not "
                                     L"run, 2 when one is not installed"};
inline constexpr TMessageText kCmdUsageStart{L"res_cmd_usage_start", L"starts the server"};
inline constexpr TMessageText kCmdUsageStop{L"res_cmd_usage_stop", L"stops the server"};
inline constexpr TMessageText kCmdUsageRestart{L"res_cmd_usage_restart", L"restarts the server"};
// The spellings "<date>" and yyyy-mm-dd_hhmmss name what the command line accepts, so a
// translation keeps them literally.
inline constexpr TMessageText kCmdUsageBackup{L"res_cmd_usage_backup",
                                     L"backs up the data into FILE (\"<date>\" in it becomes yyyy-mm-dd_hhmmss); "
                                     L"/keep then deletes the older dated backups of its folder beyond the newest N"};
inline constexpr TMessageText kCmdUsageHeapdump{L"res_cmd_usage_heapdump", L"makes a zipped heap dump of the server"};
inline constexpr TMessageText kCmdUsageThreaddump{L"res_cmd_usage_threaddump", L"makes a thread dump of the server"};
inline constexpr TMessageText kCmdUsageHelp{L"res_cmd_usage_help", L"this list"};
inline constexpr TMessageText kCmdUsageAdmin{L"res_cmd_usage_admin",
                                     L"All but /status and /? need administrator rights."};
inline constexpr TMessageText kCmdUnknownSwitch{L"res_cmd_unknown_switch", L"Unknown switch: %s"};
inline constexpr TMessageText kCmdOneCommand{L"res_cmd_one_command", L"Give one command at a time."};
inline constexpr TMessageText kCmdTwice{L"res_cmd_twice", L"/keep is given twice."};
// The upper bound comes in through %s, not %d, so the caller passes it as text.
inline constexpr TMessageText kCmdKeepInvalid{L"res_cmd_keep_invalid", L"/keep needs a whole number from 1 to %s."};
inline constexpr TMessageText kCmdKeepWithoutBackup{L"res_cmd_keep_without_backup", L"/keep goes with /backup only."};
inline constexpr TMessageText kCmdBackupNeedsFile{L"res_cmd_backup_needs_file", L"/backup needs the file to write."};
inline constexpr TMessageText kCmdWithStartupSwitch{L"res_cmd_with_startup_switch",
                                     L"A command takes none of the start-up switches."};
inline constexpr TMessageText kCmdStrayArgument{L"res_cmd_stray_argument", L"Unexpected argument: %s"};
inline constexpr TMessageText kCmdAdminRequired{L"res_cmd_admin_required",
                                     L"Administrator rights are required. Run the command from an elevated command "
                                     L"prompt."};
inline constexpr TMessageText kCmdBusy{L"res_cmd_busy",
                                     L"Another OtManager command is running. Try again when it has finished."};
inline constexpr TMessageText kCmdStateStarting{L"res_cmd_state_starting", L"starting"};
inline constexpr TMessageText kCmdStateStopping{L"res_cmd_state_stopping", L"stopping"};
// There are three %s placeholders, and the number of seconds among them arrives as text. All three
// must survive translation in this order.
inline constexpr TMessageText kCmdServiceStuck{L"res_cmd_service_stuck",
                                     L"%s does not respond: it has been %s for %s seconds without progress."};
// Each status text begins with %s followed by a colon, so the lines one status command prints
// share one shape.
inline constexpr TMessageText kCmdStatusNotInstalled{L"res_cmd_status_not_installed", L"%s: not installed"};
inline constexpr TMessageText kCmdStatusStopped{L"res_cmd_status_stopped", L"%s: stopped"};
inline constexpr TMessageText kCmdStatusStarting{L"res_cmd_status_starting", L"%s: starting"};
inline constexpr TMessageText kCmdStatusStopping{L"res_cmd_status_stopping", L"%s: stopping"};
inline constexpr TMessageText kCmdStatusPaused{L"res_cmd_status_paused", L"%s: paused"};
inline constexpr TMessageText kCmdStatusRunning{L"res_cmd_status_running", L"%s: running"};
// Singular and plural are separate keys, so a translation supplies both forms.
inline constexpr TMessageText kCmdStatusRunningOnPort{L"res_cmd_status_running_on_port", L"%s: running on port %s"};
inline constexpr TMessageText kCmdStatusRunningOnPorts{L"res_cmd_status_running_on_ports", L"%s: running on ports %s"};
// Names the dated file form that /keep accepts. In a translation, <date> and the .sql ending stay
// literal.
inline constexpr TMessageText kCmdKeepNeedsDatedName{L"res_cmd_keep_needs_dated_name",
                                     L"/keep needs a backup file named yyyy-mm-dd_hhmmss.sql (or <date>.sql): %s"};
inline constexpr TMessageText kCmdBackupNoFolder{L"res_cmd_backup_no_folder", L"The folder %s does not exist."};
inline constexpr TMessageText kCmdBackupIsFolder{L"res_cmd_backup_is_folder", L"%s is a folder, not a file."};
// This text, like the delete failure below, ends in a colon with nothing after it.
// ParseLanguageFile trims values, so any trailing space a translation adds after the colon is
// lost.
inline constexpr TMessageText kCmdBackupFolderNotWritable{L"res_cmd_backup_folder_not_writable",
                                     L"The folder %s cannot be written:"};
// The %s is the new name given to the failed backup file.
inline constexpr TMessageText kCmdBackupFailedRenamed{L"res_cmd_backup_failed_renamed",
                                     L"The failed backup was renamed to %s"};
inline constexpr TMessageText kCmdBackupNoFile{L"res_cmd_backup_no_file", L"The backup script wrote no file %s"};
inline constexpr TMessageText kCmdBackupWritten{L"res_cmd_backup_written", L"Backup: %s"};
inline constexpr TMessageText kCmdBackupDeleted{L"res_cmd_backup_deleted", L"Deleted the older backup %s"};
inline constexpr TMessageText kCmdBackupCannotDelete{L"res_cmd_backup_cannot_delete",
                                     L"Can not delete the older backup %s:"};

// Whether the server answers (app/ServiceDisplay.cpp) and Server Details (app/ServerDetailsForm.cpp).
inline constexpr TMessageText kServerNoAnswer{L"res_server_no_answer", L"%s is running but does not answer on port %d"};
inline constexpr TMessageText kServerNotAnswering{L"res_server_not_answering", L"%s is not answering."};
// A single dash stands for "no value", and the parser keeps it. Only the text before the first "="
// forms the name, so "res_details_none=-" yields "-".
inline constexpr TMessageText kDetailsNone{L"res_details_none", L"-"};
inline constexpr TMessageText kDetailsNotRunning{L"res_details_not_running", L"not running"};
// The first argument is a string and the second, through %d, an integer count of milliseconds, as
// with the port in kServerNoAnswer. A translation that swaps the two conversions mismatches the
// argument types.
inline constexpr TMessageText kDetailsAnswer{L"res_details_answer", L"%s, %d ms"};
inline constexpr TMessageText kDetailsNoAnswer{L"res_details_no_answer", L"no answer yet"};
inline constexpr TMessageText kDetailsHourAgo{L"res_details_hour_ago", L"-60 min"};
inline constexpr TMessageText kDetailsNow{L"res_details_now", L"now"};
inline constexpr TMessageText kDetailsNoSamples{L"res_details_no_samples", L"no samples yet"};
inline constexpr TMessageText kDetailsCurrent{L"res_details_current", L"now: %s"};
// Even the longest text stays on one line. The template writes Text without escaping it, so a line
// break in any text would split its template line.
inline constexpr TMessageText kDetailsRestricted{
    L"res_details_restricted",
    L"Without administrator rights the manager cannot read the server's process, so its memory and processor use "
    L"are not shown. Use Admin Mode to see them."};

// Every message above, in the template's order.
inline constexpr TMessageText kTemplateMessageTexts[] = {
    kCertificateValidUntil, kCertificateExpiresOn,  kCertificateExpiredOn,  kTrayCertificateExpires,
    kTrayCertificateExpired, kCertificateExpiresNotice, kCertificateExpiredNotice, kCertificateUnknown,
    kKeystoreNone,          kKeystoreMissing,       kKeystoreFolder,        kKeystoreUnreadable,
    kKeystoreTruncated,     kKeystoreOtherType,     kKeystoreWrongPassword, kKeystoreNoCertificate,
    kKeystoreDamaged, kCmdUsage, kCmdUsageStatus, kCmdUsageStart, kCmdUsageStop, kCmdUsageRestart, kCmdUsageBackup,
    kCmdUsageHeapdump, kCmdUsageThreaddump, kCmdUsageHelp, kCmdUsageAdmin, kCmdUnknownSwitch, kCmdOneCommand,
    kCmdTwice, kCmdKeepInvalid, kCmdKeepWithoutBackup, kCmdBackupNeedsFile, kCmdWithStartupSwitch, kCmdStrayArgument,
    kCmdAdminRequired, kCmdBusy, kCmdStateStarting, kCmdStateStopping, kCmdServiceStuck, kCmdStatusNotInstalled,
    kCmdStatusStopped, kCmdStatusStarting, kCmdStatusStopping, kCmdStatusPaused, kCmdStatusRunning,
    kCmdStatusRunningOnPort, kCmdStatusRunningOnPorts, kCmdKeepNeedsDatedName, kCmdBackupNoFolder, kCmdBackupIsFolder,
    kCmdBackupFolderNotWritable, kCmdBackupFailedRenamed, kCmdBackupNoFile, kCmdBackupWritten, kCmdBackupDeleted,
    kCmdBackupCannotDelete,
    kServerNoAnswer, kServerNotAnswering, kDetailsNone, kDetailsNotRunning, kDetailsAnswer, kDetailsNoAnswer,
    kDetailsHourAgo, kDetailsNow, kDetailsNoSamples, kDetailsCurrent, kDetailsRestricted,
};

// The message's text from the string table, its own text when the table has none.
std::wstring MessageText(const TMessageText& message);

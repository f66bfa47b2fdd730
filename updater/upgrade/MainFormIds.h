#pragma once
// Resource ids of the Updater's progress window.
#define IDD_UPDATER_MAIN 100
#define IDC_BUTTON1 101
#define IDC_LABEL1 102
#define IDC_LABEL2 103
#define IDC_LABEL3 104
#define IDC_LABEL4 105
#define IDC_VIDEO 106
#define IDC_ARROW_IMAGE 107
#define IDC_PROGRESS_LINE 108

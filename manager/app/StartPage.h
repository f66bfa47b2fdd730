#pragma once
// The address the start page command opens, built from the connector record.
#include <string>

#include "connector/JavaPort.h"

// String-table key of the address template, and the text used when the table lacks it.
inline constexpr wchar_t kStartPageTemplateKey[] = L"setting_start_page_template";
inline constexpr wchar_t kStartPageTemplateFallback[] = L"http%s://127.0.0.1:%d/quorbin";

// Fills the template's first two conversions (%s or %d, in order) with "s" and the HTTPS port when HTTPS is
// enabled, else with "" and the HTTP port; "%%" gives "%". The template comes from a language file, so nothing
// else in it is interpreted: any other "%" and conversions beyond the second stay as they are.
std::wstring StartPageAddress(const std::wstring& addressTemplate, const TJavaPortInfo& javaPort);

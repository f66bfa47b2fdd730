#pragma once
// Dialog template and control ids of the heap-dump progress dialog.
#define IDD_HEAP_DUMP_FORM 700

#define IDC_HEAP_LABEL_CAPTION 7001
#define IDC_HEAP_VIDEO 7002
#define IDC_HEAP_BUTTON_CLOSE 7003

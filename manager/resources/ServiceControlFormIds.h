#pragma once
// Dialog template and control ids of the service-control progress dialog.
#define IDD_SERVICE_CONTROL_FORM 200

#define IDC_SVC_VIDEO 2001
#define IDC_SVC_LABEL_CAPTION 2002
#define IDC_SVC_LABEL_SVC_NAME 2003
#define IDC_SVC_BUTTON_CLOSE 2004

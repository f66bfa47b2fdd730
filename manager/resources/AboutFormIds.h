#pragma once
// Dialog template and control ids of the About box.
#define IDD_ABOUT_FORM 300

#define IDC_ABOUT_IMAGE1 3001
#define IDC_ABOUT_TNTLABEL1 3002
#define IDC_ABOUT_TNTLABEL2 3003
#define IDC_ABOUT_LABEL_VERSION_NUM 3004
#define IDC_ABOUT_TNTLABEL3 3005
#define IDC_ABOUT_OK_BUTTON 3006

#include "app/ServiceControlForm.h"

TServiceControlForm* ServiceControlForm = nullptr;

TServiceControlForm::TServiceControlForm(HINSTANCE instance, HWND owner) : TForm(L"TServiceControlForm") {
  CreateFromTemplate(instance, IDD_SERVICE_CONTROL_FORM, owner);
}

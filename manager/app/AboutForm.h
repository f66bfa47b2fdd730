#pragma once
// The About box: the product picture, the product name, the program's file version and a notice line. Created on
// first use, owned by the main window, and reused afterwards.
#include <windows.h>

#include <string>

#include "Forms.h"
#include "resources/AboutFormIds.h"

class TAboutForm : public TForm {
public:
  TAboutForm(HINSTANCE instance, HWND owner);

  TImage Image1{*this, L"Image1", IDC_ABOUT_IMAGE1};
  TLabel TntLabel1{*this, L"TntLabel1", IDC_ABOUT_TNTLABEL1};
  TLabel TntLabel2{*this, L"TntLabel2", IDC_ABOUT_TNTLABEL2};
  TLabel LabelVersionNum{*this, L"LabelVersionNum", IDC_ABOUT_LABEL_VERSION_NUM};
  TLabel TntLabel3{*this, L"TntLabel3", IDC_ABOUT_TNTLABEL3};
  TButton OkButton{*this, L"OkButton", IDC_ABOUT_OK_BUTTON};

protected:
  void OnCreate() override;
  void OnLayOut() override;
  void OnShow() override;
  void OnCommand(int id, int code) override;

private:
  HINSTANCE _instance;
  TUniqueGdi _logo;
};

// The "FileVersion" text of a program's version resource; empty when it has none.
std::wstring FileVersionText(const std::wstring& fileName);

// The picture a BMP file's bytes hold (a whole file, header included); empty when they are not one.
TUniqueGdi BitmapFromFileBytes(const void* data, size_t size);

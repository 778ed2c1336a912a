#pragma once
// The "Change HotSync Action" dialog, shown by CfgConduit (dialog 101) and
// ConfigureConduit (dialog 399). Windows only.
#include <windows.h>

// Serves both dialogs. The record (an ActionSettings) arrives with WM_INITDIALOG and is
// written on OK only.
INT_PTR CALLBACK ActionDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Gives the dialog's picture controls their bitmaps, light grey mapped to the current
// button face; deletes the pictures they showed before.
void LoadActionBitmaps(HWND dialog);
// Takes the pictures from their controls and deletes them (when the dialog ends).
void ReleaseActionBitmaps(HWND dialog);

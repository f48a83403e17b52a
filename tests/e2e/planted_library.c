/* A DLL planted beside a copy of the Windows https program under the name of a system
   DLL (secur32.dll). It does nothing but leave the file "planted-library-loaded" in the
   working directory when it is loaded, so that a test sees whether it was. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    HANDLE file = CreateFileW(L"planted-library-loaded", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  return TRUE;
}

/* A DLL planted beside a copy of a Windows program under the name of a system DLL
   (PLANTED_LIBRARY_NAME, e.g. crypt32 for crypt32.dll). It does nothing but leave the
   file "planted-<name>-loaded" in the working directory when it is loaded, so that a test
   sees whether it was, and which. */
#include <windows.h>

#define PLANTED_TEXT(name) #name
#define PLANTED_MARKER(name) L"planted-" PLANTED_TEXT(name) L"-loaded"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    HANDLE file = CreateFileW(PLANTED_MARKER(PLANTED_LIBRARY_NAME), GENERIC_WRITE, 0, NULL,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  return TRUE;
}

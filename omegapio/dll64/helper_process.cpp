#include "helper_process.h"

#include <cwchar>

namespace {

constexpr NTSTATUS DllNotFound = static_cast<NTSTATUS>(0xC0000135L);  // STATUS_DLL_NOT_FOUND

void release(HelperProcess* helper) {
  if (helper->link.shared != nullptr) UnmapViewOfFile(helper->link.shared);
  const HANDLE handles[] = {helper->mapping, helper->link.requestEvent, helper->link.replyEvent,
                            helper->process};
  for (HANDLE h : handles) {
    if (h != nullptr) CloseHandle(h);
  }
  *helper = HelperProcess{};
}

// Creates the helper with only `handles` inherited. Where the system does not take a handle
// list, every inheritable handle of this process goes: ours are inheritable only for the span
// of this call (see startHelper).
bool createProcess(const wchar_t* program, wchar_t* commandLine, HANDLE* handles, DWORD count,
                   PROCESS_INFORMATION* info) {
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  // The helper gets none of the JVM's standard handles.
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  void* attributes = HeapAlloc(GetProcessHeap(), 0, size);
  bool listed = false;
  if (attributes != nullptr) {
    startup.lpAttributeList = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes);
    listed = InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size) &&
             UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                       handles, count * sizeof(HANDLE), nullptr, nullptr);
  }
  const DWORD flags = CREATE_NO_WINDOW | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
  BOOL created = CreateProcessW(program, commandLine, nullptr, nullptr, TRUE, flags, nullptr,
                                nullptr, &startup.StartupInfo, info);
  if (!created && listed && GetLastError() != ERROR_FILE_NOT_FOUND &&
      GetLastError() != ERROR_PATH_NOT_FOUND) {
    created = CreateProcessW(program, commandLine, nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &startup.StartupInfo, info);
  }
  if (attributes != nullptr) {
    if (listed) DeleteProcThreadAttributeList(startup.lpAttributeList);
    HeapFree(GetProcessHeap(), 0, attributes);
  }
  return created != 0;
}

void setInheritable(HANDLE* handles, DWORD count, bool inheritable) {
  for (DWORD i = 0; i < count; ++i) {
    SetHandleInformation(handles[i], HANDLE_FLAG_INHERIT, inheritable ? HANDLE_FLAG_INHERIT : 0);
  }
}

}  // namespace

HelperStart startHelper(const wchar_t* program, uint32_t timeoutMs, HelperProcess* helper,
                        DWORD* exitCode) {
  *helper = HelperProcess{};
  if (exitCode != nullptr) *exitCode = 0;
  if (GetFileAttributesW(program) == INVALID_FILE_ATTRIBUTES) return HelperMissing;

  // All unnamed: only this process, and the helper it hands them to, can reach them.
  helper->mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                       sizeof(BridgeShared), nullptr);
  helper->link.requestEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  helper->link.replyEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE self = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, SYNCHRONIZE,
                  FALSE, 0);
  if (helper->mapping != nullptr) {
    helper->link.shared = static_cast<BridgeShared*>(
        MapViewOfFile(helper->mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(BridgeShared)));
  }
  if (helper->link.shared == nullptr || helper->link.requestEvent == nullptr ||
      helper->link.replyEvent == nullptr || self == nullptr) {
    if (self != nullptr) CloseHandle(self);
    release(helper);
    return HelperNotStarted;
  }
  helper->link.shared->magic = BridgeMagic;

  HANDLE inherited[] = {helper->mapping, helper->link.requestEvent, helper->link.replyEvent, self};
  const DWORD inheritedCount = sizeof inherited / sizeof inherited[0];
  wchar_t commandLine[MAX_PATH + 80];
  std::swprintf(commandLine, sizeof commandLine / sizeof commandLine[0], L"\"%ls\" %lu %lu %lu %lu",
                program, HandleToULong(inherited[0]), HandleToULong(inherited[1]),
                HandleToULong(inherited[2]), HandleToULong(inherited[3]));
  setInheritable(inherited, inheritedCount, true);
  PROCESS_INFORMATION info{};
  const bool created = createProcess(program, commandLine, inherited, inheritedCount, &info);
  const DWORD createError = GetLastError();
  setInheritable(inherited, inheritedCount, false);
  CloseHandle(self);  // the helper has its own copy
  if (!created) {
    release(helper);
    return createError == ERROR_FILE_NOT_FOUND || createError == ERROR_PATH_NOT_FOUND
               ? HelperMissing
               : HelperNotStarted;
  }
  CloseHandle(info.hThread);
  helper->process = info.hProcess;
  helper->link.peerProcess = info.hProcess;

  helper->link.shared->op = BridgeHello;
  const BridgeWait waited = bridgeCall(helper->link, timeoutMs);
  if (waited == BridgeArrived && helper->link.shared->result == static_cast<int32_t>(BridgeMagic)) {
    return HelperStarted;
  }
  if (waited != BridgePeerGone) TerminateProcess(helper->process, 1);
  WaitForSingleObject(helper->process, timeoutMs);
  DWORD code = 0;
  GetExitCodeProcess(helper->process, &code);
  if (exitCode != nullptr) *exitCode = code;
  release(helper);
  if (waited != BridgePeerGone) return HelperSilent;
  return static_cast<NTSTATUS>(code) == DllNotFound ? HelperNoDriver : HelperEndedAtStart;
}

bool callHelper(HelperProcess* helper, uint32_t timeoutMs) {
  if (helper->process == nullptr) return false;
  const BridgeWait waited = bridgeCall(helper->link, timeoutMs);
  if (waited == BridgeArrived) return true;
  // Silent past the bound: it cannot be trusted with the board any more.
  if (waited == BridgeTimedOut) TerminateProcess(helper->process, 1);
  release(helper);
  return false;
}

void endHelper(HelperProcess* helper, uint32_t graceMs) {
  if (helper->process == nullptr) return;
  helper->link.shared->op = BridgeQuit;
  if (bridgeCall(helper->link, graceMs) != BridgePeerGone) {
    if (WaitForSingleObject(helper->process, graceMs) != WAIT_OBJECT_0) {
      TerminateProcess(helper->process, 1);
    }
  }
  release(helper);
}

bool helperPathBesideThisModule(wchar_t* path, DWORD size) {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&helperPathBesideThisModule), &self)) {
    return false;
  }
  const DWORD length = GetModuleFileNameW(self, path, size);
  if (length == 0 || length >= size) return false;
  wchar_t* slash = std::wcsrchr(path, L'\\');
  wchar_t* name = slash != nullptr ? slash + 1 : path;
  const size_t room = size - static_cast<size_t>(name - path);
  if (std::wcslen(QOR_HELPER_FILE_NAME) >= room) return false;
  std::wcscpy(name, QOR_HELPER_FILE_NAME);
  return true;
}

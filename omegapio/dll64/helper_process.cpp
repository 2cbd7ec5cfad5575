#include "helper_process.h"

#include <cwchar>

namespace {

// How long a terminated helper is waited for: long enough for a loaded machine, short enough
// for a native. One that takes longer is kept as unended.
constexpr uint32_t EndBoundMs = 5000;

constexpr NTSTATUS DllNotFound = static_cast<NTSTATUS>(0xC0000135L);       // STATUS_DLL_NOT_FOUND
constexpr NTSTATUS OrdinalNotFound = static_cast<NTSTATUS>(0xC0000138L);   // STATUS_ORDINAL_NOT_FOUND
constexpr NTSTATUS EntryNotFound = static_cast<NTSTATUS>(0xC0000139L);     // STATUS_ENTRYPOINT_NOT_FOUND
constexpr NTSTATUS BadImage = static_cast<NTSTATUS>(0xC000007BL);          // STATUS_INVALID_IMAGE_FORMAT
constexpr NTSTATUS DllInitFailed = static_cast<NTSTATUS>(0xC0000142L);     // STATUS_DLL_INIT_FAILED

constexpr wchar_t DriverFileName[] = L"PIODA.dll";

// The exit codes by which the loader says an imported DLL could not be had.
bool driverLoadFailure(DWORD code) {
  const NTSTATUS status = static_cast<NTSTATUS>(code);
  return status == DllNotFound || status == OrdinalNotFound || status == EntryNotFound ||
         status == BadImage || status == DllInitFailed;
}

void closeIfOpen(HANDLE h) {
  if (h != nullptr) CloseHandle(h);
}

void release(HelperProcess* helper) {
  if (helper->link.shared != nullptr) UnmapViewOfFile(helper->link.shared);
  closeIfOpen(helper->mapping);
  closeIfOpen(helper->link.requestEvent);
  closeIfOpen(helper->link.replyEvent);
  closeIfOpen(helper->process);
  const HANDLE unended = helper->unended;
  const DWORD unendedId = helper->unendedId;
  *helper = HelperProcess{};
  helper->unended = unended;
  helper->unendedId = unendedId;
}

// Terminates the helper and waits for its end, bounded: a helper that is given up must not
// hold the driver while a new one starts. One that does not end is kept as unended.
void endAndRelease(HelperProcess* helper) {
  TerminateProcess(helper->process, 1);
  if (WaitForSingleObject(helper->process, EndBoundMs) != WAIT_OBJECT_0) {
    helper->unended = helper->process;
    helper->unendedId = GetProcessId(helper->process);
    helper->process = nullptr;
  }
  release(helper);
}

// The folder part of `path`, up to and with its last backslash.
std::wstring folderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// The plain form of a `\\?\` path.
std::wstring plainForm(const std::wstring& path) {
  if (path.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + path.substr(8);
  if (path.compare(0, 4, L"\\\\?\\") == 0) return path.substr(4);
  return path;
}

// Creates the helper with nothing inherited, at the JVM's priority class, and with no dialog
// for a DLL it cannot load (the loader's, before the helper's own code runs; the error mode
// is the creator's).
bool createOnce(const std::wstring& program, const wchar_t* arguments, PROCESS_INFORMATION* info) {
  std::wstring commandLine = L"\"" + program + L"\"" + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // The helper gets none of the JVM's standard handles.
  startup.dwFlags = STARTF_USESTDHANDLES;
  const DWORD flags = CREATE_NO_WINDOW | GetPriorityClass(GetCurrentProcess());
  const UINT errorMode = GetErrorMode();
  SetErrorMode(errorMode | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  const BOOL created = CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, flags,
                                      nullptr, nullptr, &startup, info);
  const DWORD error = GetLastError();
  SetErrorMode(errorMode);
  SetLastError(error);
  return created != 0;
}

// A program in a folder too long for the plain form: not every CreateProcess takes the `\\?\`
// one, nor says so in the same words (wine: an invalid name), so after any failure of it its
// plain and its short (8.3) forms are tried. The error told is the long form's.
bool createProcess(const std::wstring& program, const wchar_t* arguments, PROCESS_INFORMATION* info) {
  if (createOnce(program, arguments, info)) return true;
  const DWORD error = GetLastError();
  if (program.size() < MAX_PATH) return false;
  if (program != plainForm(program) && createOnce(plainForm(program), arguments, info)) return true;
  std::wstring shortForm(program.size() + 1, L'\0');
  const DWORD length = GetShortPathNameW(program.c_str(), &shortForm[0], static_cast<DWORD>(shortForm.size()));
  if (length > 0 && length < shortForm.size()) {
    shortForm.resize(length);
    if (createOnce(shortForm, arguments, info)) return true;
    if (shortForm != plainForm(shortForm) && createOnce(plainForm(shortForm), arguments, info)) return true;
  }
  SetLastError(error);
  return false;
}

}  // namespace

HelperStartResult startHelper(const std::wstring& program, uint32_t timeoutMs, HelperProcess* helper) {
  release(helper);
  if (unendedHelperRuns(helper)) return {HelperUnended, helper->unendedId, false};
  if (program.empty() || GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return {HelperMissing, 0, false};
  }

  // All unnamed and none inheritable: only this process, and the helper that copies them from
  // it, can reach them.
  helper->mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                       sizeof(BridgeShared), nullptr);
  helper->link.requestEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  helper->link.replyEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (helper->mapping != nullptr) {
    helper->link.shared = static_cast<BridgeShared*>(
        MapViewOfFile(helper->mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(BridgeShared)));
  }
  if (helper->link.shared == nullptr || helper->link.requestEvent == nullptr ||
      helper->link.replyEvent == nullptr) {
    const DWORD error = GetLastError();
    release(helper);
    return {HelperNotStarted, error, false};
  }
  helper->link.shared->magic = BridgeMagic;

  wchar_t arguments[96];
  std::swprintf(arguments, sizeof arguments / sizeof arguments[0], L" %lx %lu %lu %lu %lu",
                static_cast<unsigned long>(BridgeMagic), GetCurrentProcessId(),
                HandleToULong(helper->mapping), HandleToULong(helper->link.requestEvent),
                HandleToULong(helper->link.replyEvent));
  PROCESS_INFORMATION info{};
  if (!createProcess(program, arguments, &info)) {
    const DWORD error = GetLastError();
    release(helper);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {HelperMissing, 0, false};
    return {HelperNotStarted, error, false};
  }
  CloseHandle(info.hThread);
  helper->process = info.hProcess;
  helper->link.peerProcess = info.hProcess;

  helper->link.shared->request.op = BridgeHello;
  const BridgeWait waited = bridgeCall(helper->link, timeoutMs);
  if (waited == BridgeArrived) {
    const DWORD answer = static_cast<DWORD>(helper->link.shared->result);
    if (answer == BridgeMagic) return {HelperStarted, 0, false};
    endAndRelease(helper);
    return {HelperOtherBuild, answer, true};
  }
  if (waited == BridgeTimedOut) {
    endAndRelease(helper);
    return {HelperSilent, 0, false};
  }
  // It ended: its exit code is final once its process handle is signalled.
  WaitForSingleObject(helper->process, EndBoundMs);
  DWORD code = 0;
  GetExitCodeProcess(helper->process, &code);
  release(helper);
  if (code == HelperExitOtherBuild || code == HelperExitBadArguments) return {HelperOtherBuild, code, false};
  if (driverLoadFailure(code)) return {HelperNoDriver, code, false};
  return {HelperEndedAtStart, code, false};
}

HelperCall callHelper(HelperProcess* helper, uint32_t timeoutMs) {
  if (helper->process == nullptr) return HelperEnded;
  const BridgeWait waited = bridgeCall(helper->link, timeoutMs);
  if (waited == BridgeArrived) return HelperAnswered;
  // Silent past the bound: it cannot be trusted with the board any more. One that ended is
  // waited for all the same, so that its driver is closed before another helper may start.
  endAndRelease(helper);
  return waited == BridgeTimedOut ? HelperTimedOut : HelperEnded;
}

bool helperHasEnded(const HelperProcess& helper) {
  return helper.process != nullptr && WaitForSingleObject(helper.process, 0) != WAIT_TIMEOUT;
}

void releaseHelper(HelperProcess* helper) { endAndRelease(helper); }

bool unendedHelperRuns(HelperProcess* helper) {
  if (helper->unended == nullptr) return false;
  if (WaitForSingleObject(helper->unended, 0) == WAIT_TIMEOUT) {
    TerminateProcess(helper->unended, 1);  // tried again: it may end now
    return true;
  }
  CloseHandle(helper->unended);
  helper->unended = nullptr;
  helper->unendedId = 0;
  return false;
}

void matchPriority(const HelperProcess& helper) {
  if (helper.process != nullptr) SetPriorityClass(helper.process, GetPriorityClass(GetCurrentProcess()));
}

void tellHelperToEnd(HelperProcess* helper) {
  if (helper->process != nullptr) {
    helper->link.shared->request.op = BridgeQuit;
    bridgePost(helper->link);
  }
  release(helper);
  closeIfOpen(helper->unended);
  *helper = HelperProcess{};
}

void endHelper(HelperProcess* helper, uint32_t graceMs) {
  if (helper->process == nullptr) return;
  helper->link.shared->request.op = BridgeQuit;
  if (bridgeCall(helper->link, graceMs) != BridgePeerGone &&
      WaitForSingleObject(helper->process, graceMs) == WAIT_OBJECT_0) {
    release(helper);
    return;
  }
  endAndRelease(helper);
}

std::wstring helperPathBesideThisModule() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&helperPathBesideThisModule), &self)) {
    return std::wstring();
  }
  // Paths up to the system's limit of 32767 characters.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(self, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0) return std::wstring();
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    if (path.size() >= 32768) return std::wstring();
    path.resize(path.size() * 2);
  }
  path = folderOf(path) + QOR_HELPER_FILE_NAME;
  // A long path is taken by CreateProcess and the file functions only in the `\\?\` form.
  if (path.size() >= MAX_PATH && path.compare(0, 4, L"\\\\?\\") != 0) {
    path = path.compare(0, 2, L"\\\\") == 0 ? L"\\\\?\\UNC\\" + path.substr(2) : L"\\\\?\\" + path;
  }
  return path;
}

DriverFound findDriver(const std::wstring& helperProgram) {
  if (GetFileAttributesW((folderOf(helperProgram) + DriverFileName).c_str()) != INVALID_FILE_ATTRIBUTES) {
    return DriverBeside;
  }
  // The rest of the helper's search: its (32-bit) system folder, the Windows folder, the
  // current folder, PATH.
  std::wstring folders;
  wchar_t folder[MAX_PATH];
  UINT length = GetSystemWow64DirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length > 0 && length < MAX_PATH) folders += std::wstring(folder, length) + L";";
  length = GetWindowsDirectoryW(folder, MAX_PATH);
  if (length > 0 && length < MAX_PATH) folders += std::wstring(folder, length) + L";";
  folders += L".";
  const DWORD pathLength = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  if (pathLength > 0) {
    std::wstring path(pathLength, L'\0');
    const DWORD got = GetEnvironmentVariableW(L"PATH", &path[0], pathLength);
    if (got > 0 && got < pathLength) folders += L";" + path.substr(0, got);
  }
  wchar_t found[MAX_PATH];
  return SearchPathW(folders.c_str(), DriverFileName, nullptr, MAX_PATH, found, nullptr) != 0
             ? DriverOnSearchPath
             : DriverNowhere;
}

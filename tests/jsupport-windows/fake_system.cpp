#include "fake_system.h"

#include <cstring>

#include "call_order.h"

void resetFakeSystem() {
  std::memset(&diskFake, 0, sizeof diskFake);
  diskFake.result = TRUE;
  std::memset(&clockFake, 0, sizeof clockFake);
  clockFake.result = TRUE;
  std::memset(&netbiosFake, 0, sizeof netbiosFake);
  // Refusals with a mix of codes: any nonzero code is a refusal.
  static const UCHAR refusals[] = {NRC_BRIDGE, NRC_ENVNOTDEF, NRC_BUFLEN, NRC_PENDING};
  for (unsigned i = 0; i < 256; ++i) netbiosFake.resetCode[i] = refusals[i % 4];
}

BOOL WINAPI fakeGetDiskFreeSpaceExA(LPCSTR path, PULARGE_INTEGER availableToCaller,
                                    PULARGE_INTEGER totalBytes, PULARGE_INTEGER totalFree) {
  noteCall('D');
  ++diskFake.calls;
  diskFake.pathPointer = path;
  if (path != nullptr) {
    // The bytes are copied now because the caller may release the characters before a check reads
    // them; pathPointer then serves for comparison only.
    std::strncpy(diskFake.path, path, sizeof diskFake.path - 1);
    diskFake.path[sizeof diskFake.path - 1] = '\0';
  }
  diskFake.allOutputsGiven = availableToCaller != nullptr && totalBytes != nullptr && totalFree != nullptr;
  if (availableToCaller != nullptr) availableToCaller->QuadPart = diskFake.availableToCaller;
  if (totalBytes != nullptr) totalBytes->QuadPart = diskFake.totalBytes;
  if (totalFree != nullptr) totalFree->QuadPart = diskFake.totalFree;
  return diskFake.result;
}

BOOL WINAPI fakeSetSystemTime(const SYSTEMTIME* time) {
  noteCall('T');
  ++clockFake.calls;
  if (time != nullptr) clockFake.received = *time;
  return clockFake.result;
}

UCHAR APIENTRY fakeNetbios(PNCB ncb) {
  noteCall('B');
  int call = netbiosFake.calls++;
  // Copied before the return codes are written below. Calls past 64 are still counted but leave no
  // block.
  if (call < 64) netbiosFake.received[call] = *ncb;
  UCHAR code = NRC_ILLCMD;
  if (ncb->ncb_command == NCBRESET) {
    code = netbiosFake.resetCode[ncb->ncb_lana_num];
  } else if (ncb->ncb_command == NCBASTAT) {
    code = netbiosFake.statusCode;
    if (code == NRC_GOODRET && ncb->ncb_buffer != nullptr) {
      // The rest of the record is filler the library must not read.
      unsigned length = ncb->ncb_length < sizeof(ADAPTER_STATUS) ? ncb->ncb_length : sizeof(ADAPTER_STATUS);
      // With a 60-byte length, bytes 0 to 5 end up as the address and 6 to 59 stay 0xEE.
      std::memset(ncb->ncb_buffer, 0xEE, length);
      std::memcpy(ncb->ncb_buffer, netbiosFake.address[ncb->ncb_lana_num], length < 6 ? length : 6);
    }
  }
  ncb->ncb_retcode = code;
  ncb->ncb_cmd_cplt = code;
  return code;
}

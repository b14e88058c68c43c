// Process listing through a Toolhelp32 snapshot and each process's image path;
// the port probe through Winsock.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <windows.h>
#include <tlhelp32.h>

#include "core/text_windows.h"
#include "lcu/platform.h"

namespace rookbook {
namespace {

std::filesystem::path image_path(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return {};
  std::wstring buffer(32768, L'\0');
  DWORD size = static_cast<DWORD>(buffer.size());
  std::filesystem::path out;
  if (QueryFullProcessImageNameW(process, 0, buffer.data(), &size)) {
    buffer.resize(size);
    out = std::filesystem::path(buffer);
  }
  CloseHandle(process);
  return out;
}

}  // namespace

std::vector<ProcessEntry> list_processes() {
  std::vector<ProcessEntry> out;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return out;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    ProcessEntry p;
    p.name = narrow(std::wstring_view(entry.szExeFile, wcsnlen(entry.szExeFile, MAX_PATH)));
    p.executable = image_path(entry.th32ProcessID);
    out.push_back(std::move(p));
  }
  CloseHandle(snapshot);  // the snapshot is never kept
  return out;
}

bool port_answers(std::uint16_t port, std::chrono::milliseconds patience) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;  // counted: each start has its cleanup
  bool answered = false;
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s != INVALID_SOCKET) {
    u_long non_blocking = 1;
    ioctlsocket(s, FIONBIO, &non_blocking);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    answered = connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (!answered && WSAGetLastError() == WSAEWOULDBLOCK) {
      // Windows retries a refused connect for about two seconds before it
      // says so; the patience bounds that wait too.
      WSAPOLLFD wait{s, POLLWRNORM, 0};
      answered = WSAPoll(&wait, 1, static_cast<INT>(patience.count())) == 1 && (wait.revents & POLLWRNORM) != 0 &&
                 (wait.revents & (POLLERR | POLLHUP)) == 0;
    }
    closesocket(s);
  }
  WSACleanup();
  return answered;
}

}  // namespace rookbook

/*
 * Loads and saves the [Network] section and holds the address and port checks that loading shares
 * with the preferences page. Loading starts from the struct's defaults and overwrites a field only
 * with a value that passes its check.
 */
#include "settings/network_settings.h"

#include <arpa/inet.h>
#include <netinet/in.h>

NetworkSettings LoadNetworkSettings(IniFile& ini) {
  NetworkSettings s;
  if (const std::optional<std::string> v = ini.Peek(NetworkSection, "Enabled")) {
    s.Enabled = ParseIniBool(*v).value_or(s.Enabled);
  }
  if (const std::optional<std::string> v = ini.Peek(NetworkSection, "Port")) {
    const std::optional<std::int32_t> port = ParseIniInteger(*v);
    if (port && IsValidNetworkPort(*port)) s.Port = *port;
  }
  if (const std::optional<std::string> v = ini.Peek(NetworkSection, "Address")) {
    if (IsNumericAddress(*v)) s.Address = *v;
  }
  return s;
}

IniResult SaveNetworkSettings(IniFile& ini, const NetworkSettings& settings) {
  ini.BeginUpdate();
  // Inside the update these calls change only the copy in memory, so their results are dropped;
  // EndUpdate reports the write to disk.
  ini.WriteBool(NetworkSection, "Enabled", settings.Enabled);
  ini.WriteInteger(NetworkSection, "Port", settings.Port);
  ini.WriteString(NetworkSection, "Address", settings.Address);
  return ini.EndUpdate();
}

bool IsNumericAddress(std::string_view address) {
  const std::string a(address);
  in_addr v4;
  in6_addr v6;
  return inet_pton(AF_INET, a.c_str(), &v4) == 1 || inet_pton(AF_INET6, a.c_str(), &v6) == 1;
}

bool IsLoopbackAddress(std::string_view address) {
  const std::string a(address);
  in_addr v4;
  if (inet_pton(AF_INET, a.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6;
  if (inet_pton(AF_INET6, a.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

bool IsValidNetworkPort(std::int32_t port) {
  return port >= 1 && port <= 65535;
}

std::string NetworkAddressWarning(std::string_view address) {
  if (IsLoopbackAddress(address)) return {};
  return "Network keying listens on " + std::string(address) +
         ": anyone who can reach it can key the transmitter.";
}

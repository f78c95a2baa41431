/*
 * Turns the configuration file into a zan_server_config and judges whether a server may start with
 * it. Entries that are absent or refused leave their field at its default, while the slot count
 * and the port are clamped into range. The startup check then rests on listen_address and
 * password_set alone.
 */
#include "zan/server/ZanServerConfig.h"

#include "zan/common/ZanServerRules.h"

zan_server_config zan_read_server_config(const std::string& path) {
  zan_server_config config;
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) {
    zan_server_key_from_password(config.password, config.password_key);
    return config;
  }
  zan_config_read_password(f, config.password_key, config.password);
  // Evaluated before the fallbacks below replace an empty password or a zero key, because it
  // judges what the file itself supplied.
  config.password_set = (config.password_key[0] || config.password_key[1] || config.password_key[2]) &&
                        config.password != ZAN_DEFAULT_SERVER_PASSWORD;
  if (config.password.empty()) config.password = ZAN_DEFAULT_SERVER_PASSWORD;
  if (config.password_key[0] == 0 && config.password_key[1] == 0 && config.password_key[2] == 0)
    zan_server_key_from_password(config.password, config.password_key);
  int value = 0;
  if (zan_config_read_number(f, "ZAN_USB_MAX_DEVICES", value)) {
    // The cast makes a negative entry huge, so -1 ends as 16 slots, while 0 becomes 1.
    const uint32_t n = static_cast<uint32_t>(value);
    config.device_slots = n == 0 ? 1 : n > 16 ? 16 : n;
  }
  const std::string host = zan_config_read_token(f, "ZAN_HDL_SIM_HOST_ADDR");
  // A host of 64 or more characters is ignored and leaves has_sim false; the port is read either
  // way.
  if (!host.empty() && host.size() < 64) {
    zan_set_text(config.sim.host, host);
    config.has_sim = true;
  }
  if (zan_config_read_number(f, "ZAN_HDL_SIM_HOST_PORT", value)) {
    const uint32_t port = static_cast<uint32_t>(value);
    config.sim.port = port > 0xFFFF ? 0xFFFF : port;
  }
  config.trace_option = zan_config_read_trace_option(f);
  const std::string listen = zan_config_read_token(f, "ZAN_SERVER_LISTEN_ADDR");
  if (!listen.empty()) config.listen_address = listen;
  // Zero or a negative number leaves the field at 0.
  if (zan_config_read_number(f, "ZAN_SERVER_PACKET_TIMEOUT_MS", value) && value > 0)
    config.packet_timeout_ms = static_cast<uint32_t>(value);
  if (zan_config_read_number(f, "ZAN_SERVER_BROKER_TIMEOUT_MS", value) && value > 0)
    config.broker_timeout_ms = static_cast<uint32_t>(value);
  std::fclose(f);
  return config;
}

std::string zan_server_config_problem(const zan_server_config& config) {
  if (zan_is_loopback_address(config.listen_address) || config.password_set) return {};
  return std::string("ZAN_SERVER_LISTEN_ADDR ") + config.listen_address + " opens the server beyond this host, and " +
         ZAN_CONFIG_FILE_NAME + " sets no ZAN_SERVER_PASSWORD of its own; not started";
}

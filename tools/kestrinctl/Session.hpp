// One kestrinctl run's link to the service: port, account, login key, client id, output mode, and requests with
// their messages.
#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/Bytes.hpp"

namespace kestrinctl {

class Session {
 public:
  // Logs in as the account `operator_name`; every request carries one fresh client id of this run.
  Session(unsigned short port, bool json_output, std::string operator_name);

  bool json_output() const { return json_output_; }
  const std::string& operator_name() const { return operator_name_; }

  // Logs in with this password instead of KESTRIN_PASSWORD or the prompt.
  void use_password(const std::string& password);

  // One request; the operator messages it carries (status_msg, info_msg, message) are printed on stderr.
  nlohmann::json call(const nlohmann::json& request);
  // One request (with this run's `client` id unless it names one), nothing printed.
  nlohmann::json call_raw(const nlohmann::json& request);

  // The list under `key` that `path` answers. A service that keeps no answers per client answers {} for a list
  // unchanged since its last response to anyone, so a device-list request goes first each time (it resets that
  // memory); when
  // `registered_imei` is given, that device must be in the device list (Refusal otherwise).
  nlohmann::json fetch_list(const std::string& path, const std::string& key,
                            const std::optional<std::string>& registered_imei);
  // The same for a request mapping.
  nlohmann::json fetch_list_for(const nlohmann::json& request, const std::string& key,
                                const std::optional<std::string>& registered_imei);
  // The value under `key` of the answer to a request that changes something; the device-list request that goes
  // first makes sure the answer is not the unchanged-list {} (Refusal when it lacks the key all the same).
  nlohmann::json change(const nlohmann::json& request, const std::string& key);

  // Refusal unless the device is registered (a request on an unregistered device's users fails outright).
  void require_device(const std::string& imei);

 private:
  const kestrin::Bytes& key();

  unsigned short port_;
  bool json_output_;
  std::string operator_name_;
  std::string client_id_;
  std::optional<kestrin::Bytes> key_;
};

}  // namespace kestrinctl

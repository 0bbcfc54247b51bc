// Requests through the shared admin channel client; the key is derived once, on first use.
#include "Session.hpp"

#include <iostream>

#include "Cli.hpp"
#include "Password.hpp"
#include "common/ipc/Client.hpp"
#include "common/ipc/ClientId.hpp"
#include "common/utils/passwd.hpp"

namespace kestrinctl {

// Neither prompts nor connects: key_ stays empty until the first request needs it. The client id
// is made once here, so the requests of a run share it.
Session::Session(unsigned short port, bool json_output, std::string operator_name)
    : port_(port),
      json_output_(json_output),
      operator_name_(std::move(operator_name)),
      client_id_(kestrin::ipc::new_client_id()) {}

void Session::use_password(const std::string& password) {
  // The key depends on the account name as well as the password, and replaces any earlier key. The
  // password itself is not kept in the session.
  key_ = kestrin::account_channel_key(operator_name_, password);
}

const kestrin::Bytes& Session::key() {
  // Reached on the first request unless use_password was called before, so commands that fail on
  // their arguments do not ask for a password. The returned reference points into key_, so a later
  // use_password changes what it refers to.
  if (!key_) use_password(read_secret("KESTRIN_PASSWORD", "Password: "));
  return *key_;
}

nlohmann::json Session::call_raw(const nlohmann::json& request) {
  // Works on a copy, as the caller's request is const. An id the request already names is kept,
  // which lets the raw request command speak as another client.
  nlohmann::json identified = request;
  if (!identified.contains("client")) identified["client"] = client_id_;
  return kestrin::ipc::request(port_, key(), identified);
}

nlohmann::json Session::call(const nlohmann::json& request) {
  nlohmann::json response = call_raw(request);
  // Messages go to stderr so that stdout holds just the command's own output. They also stay in
  // the returned response, where callers check them. Values that are not strings are skipped.
  for (const char* key : {"status_msg", "info_msg", "message"}) {
    if (response.contains(key) && response[key].is_string()) std::cerr << response[key].get<std::string>() << '\n';
  }
  return response;
}

void Session::require_device(const std::string& imei) {
  // This is also the device-list request that has to go before a list request, so callers that use
  // this check need no separate one.
  const nlohmann::json devices = call({{"path", "devices"}});
  for (const auto& row : devices.at("deviceList")) {
    // Position 1 of a device row is its IMEI.
    if (row.at(1) == imei) return;
  }
  throw Refusal("no device with IMEI " + imei + " is registered");
}

nlohmann::json Session::fetch_list(const std::string& path, const std::string& key,
                                   const std::optional<std::string>& registered_imei) {
  return fetch_list_for({{"path", path}}, key, registered_imei);
}

nlohmann::json Session::fetch_list_for(const nlohmann::json& request, const std::string& key,
                                       const std::optional<std::string>& registered_imei) {
  // The device-list request is repeated in each round because another client may ask for the same
  // list between the two requests, and the answer is then {} again. After three such rounds it
  // gives up.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (registered_imei) {
      require_device(*registered_imei);
    } else {
      call({{"path", "devices"}});
    }
    nlohmann::json response = call(request);
    // The test is for the key, not for content, so an empty list is a valid answer and is returned
    // at once.
    if (response.contains(key)) return response[key];
  }
  throw Refusal("the service kept answering that the list is unchanged; try again");
}

nlohmann::json Session::change(const nlohmann::json& request, const std::string& key) {
  call({{"path", "devices"}});
  // Sent once, without the retries of fetch_list_for, since a repeated request could carry out the
  // change a second time.
  nlohmann::json response = call(request);
  if (!response.contains(key)) throw Refusal("the service did not carry out the request");
  return response[key];
}

}  // namespace kestrinctl

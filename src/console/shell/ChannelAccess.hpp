// What a request on the admin channel needs after a login: the service's port, the account's channel key and this
// console's client id, handed from the channel worker to the change follower.
#pragma once
#include <string>

#include <QMetaType>

#include "common/Bytes.hpp"

namespace kestrin::console {

struct ChannelAccess {
  unsigned short port = 0;
  Bytes key;
  std::string clientId;
};

}  // namespace kestrin::console

Q_DECLARE_METATYPE(kestrin::console::ChannelAccess)

// AbstractClient: what the service needs of a connected device of any model.
#pragma once
#include <asio.hpp>

#include "common/Bytes.hpp"

namespace kestrin {

class AbstractClient {
 public:
  virtual ~AbstractClient() = default;
  // The reply body to one frame (length byte included); empty means nothing is sent.
  virtual asio::awaitable<Bytes> data_processing(const Bytes& frame) = 0;
};

}  // namespace kestrin

// Frames of the admin channel: encoding, the length cap, and the guarded parse of hostile documents.
#include <string>

#include <gtest/gtest.h>

#include "common/ipc/Errors.hpp"
#include "common/ipc/Frame.hpp"

namespace kestrin::ipc {
namespace {

TEST(Frame, EncodesBigEndianLengthAndCompactUtf8Json) {
  const std::string frame = encode_frame({{"path", "devices"}, {"name", "Ворота"}});
  const std::string document = R"({"name":"Ворота","path":"devices"})";
  ASSERT_EQ(frame.size(), 4 + document.size());
  EXPECT_EQ(frame.substr(0, 4), std::string({0, 0, 0, static_cast<char>(document.size())}));
  EXPECT_EQ(frame.substr(4), document);
  EXPECT_EQ(parse_document(frame.substr(4)), nlohmann::json::parse(document));
}

TEST(Frame, InvalidUtf8TextIsReplacedNotThrown) {
  const std::string frame = encode_frame({{"x", std::string("a\xff")}});
  EXPECT_EQ(parse_document(frame.substr(4))["x"], "a\xEF\xBF\xBD");
}

// A document of exactly the limit fits; one byte more gives no frame; the cap bounds any larger limit.
TEST(Frame, EncodingWithinALimit) {
  const auto mapping = [](std::size_t document_size) {
    return nlohmann::json{{"a", std::string(document_size - 8, 'x')}};
  };
  const std::optional<std::string> fits = encode_frame_within(mapping(1000), 1000);
  ASSERT_TRUE(fits);
  EXPECT_EQ(*fits, encode_frame(mapping(1000)));
  EXPECT_FALSE(encode_frame_within(mapping(1001), 1000));
  EXPECT_TRUE(encode_frame_within(mapping(kMaxFrameLength), kMaxFrameLength + 1));
  EXPECT_FALSE(encode_frame_within(mapping(kMaxFrameLength + 1), kMaxFrameLength + 1));
  EXPECT_THROW(encode_frame(mapping(kMaxFrameLength + 1)), ProtocolError);
}

TEST(Frame, LengthAboveTheCapIsRefused) {
  EXPECT_EQ(frame_length({0x04, 0x00, 0x00, 0x00}), kMaxFrameLength);
  EXPECT_THROW(frame_length({0x04, 0x00, 0x00, 0x01}), ProtocolError);
  EXPECT_THROW(frame_length({0xff, 0xff, 0xff, 0xff}), ProtocolError);
  EXPECT_EQ(frame_length({0x00, 0x01, 0x02, 0x03}), 0x010203u);
}

std::string nested_lists(int depth) { return R"({"a":)" + std::string(depth, '[') + std::string(depth, ']') + "}"; }

TEST(Frame, NestingUpToTheLimitIsAccepted) {
  // The object itself is one level; the lists fill the rest.
  EXPECT_NO_THROW(parse_document(nested_lists(kMaxNestingDepth - 1)));
  EXPECT_THROW(parse_document(nested_lists(kMaxNestingDepth)), ProtocolError);
}

TEST(Frame, HostileDocumentsAreProtocolErrors) {
  const std::string cases[] = {
      "",                       // empty
      "{\"path\": ",            // cut short
      "[1, 2]",                 // not an object
      "\"devices\"",            // not an object
      "{\"a\": \"\xff\"}",      // invalid UTF-8
      "{} {}",                  // trailing garbage
      nested_lists(1000000),    // deep enough to exhaust a recursive parser's stack
  };
  for (const std::string& text : cases) {
    EXPECT_THROW(parse_document(text), ProtocolError) << text.substr(0, 40);
  }
}

}  // namespace
}  // namespace kestrin::ipc

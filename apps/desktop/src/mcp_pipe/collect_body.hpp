#pragma once
// Beast body type for agent requests: keeps the de-chunked bytes up to the body limit, or discards
// them (draining a body after an early refusal).
#include <cstdint>
#include <string>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

#include "mcp_pipe/mcp_admission.hpp"

namespace tl::desktop {

struct CollectBody {
  struct value_type {
    std::string data;
    bool discard = false;
  };

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(boost::beast::http::header<isRequest, Fields>&, value_type& v) : v_(v) {}

    void init(const boost::optional<std::uint64_t>&, boost::beast::error_code& ec) { ec = {}; }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
      ec = {};
      const std::size_t n = boost::asio::buffer_size(buffers);
      if (v_.discard) return n;
      if (n > kMcpBodyLimit - v_.data.size()) {
        ec = boost::beast::http::error::body_limit;
        return 0;
      }
      const std::size_t old = v_.data.size();
      v_.data.resize(old + n);
      boost::asio::buffer_copy(boost::asio::buffer(&v_.data[old], n), buffers);
      return n;
    }

    void finish(boost::beast::error_code& ec) { ec = {}; }

   private:
    value_type& v_;
  };
};

}  // namespace tl::desktop

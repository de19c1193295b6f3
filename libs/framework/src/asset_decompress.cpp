/*
 * Expands a Brotli-compressed asset into a buffer of exactly its recorded size.
 */
#include <brotli/decode.h>

#include "tl/fw/assets.hpp"

namespace tl::fw {

std::optional<std::string> decompress(const Asset& asset) {
  std::string out(asset.size, '\0');
  std::size_t out_size = out.size();
  auto rc = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &out_size,
                                    reinterpret_cast<std::uint8_t*>(out.data()));
  // A decoded length that differs from the recorded size also counts as a failure.
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || out_size != asset.size) return std::nullopt;
  return out;
}

}  // namespace tl::fw

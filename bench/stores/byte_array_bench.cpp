// An 8 MiB project as the page sends it (a JSON array of numbers, or the compact base64 form) and
// as the shell answers it, through our codec and through a generic JSON tree.
#include <benchmark/benchmark.h>

#include <random>

#include <nlohmann/json.hpp>

#include "tl/fw/args.hpp"

namespace {

// 8 << 20 = 8,388,608 bytes.
constexpr std::size_t kSize = 8u << 20;

const std::vector<std::uint8_t>& project() {
  // Projects are compressed archives: their bytes look uniformly random.
  static const auto bytes = [] {
    std::vector<std::uint8_t> v(kSize);
    std::mt19937 rng(42);
    // Each 32-bit draw is cut to its low 8 bits. The fixed seed gives the same bytes on every run,
    // so runs can be compared.
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
  }();
  return bytes;
}

const std::string& array_text() {
  // Built once on first use. main calls this before any benchmark runs, so no timed loop pays for
  // encoding the 8 MiB.
  static const std::string text = tl::fw::encode_byte_array(project().data(), project().size());
  return text;
}

std::string base64(const std::vector<std::uint8_t>& in) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Each pass turns up to 3 input bytes into 4 characters, padding with "=" where the input runs
  // out. For 8,388,608 bytes that is 2,796,203 groups, and 11,184,812 characters. The last group
  // holds 2 bytes, so the text ends with one "=".
  for (std::size_t i = 0; i < in.size(); i += 3) {
    std::uint32_t n = in[i] << 16;
    if (i + 1 < in.size()) n |= in[i + 1] << 8;
    if (i + 2 < in.size()) n |= in[i + 2];
    out += a[(n >> 18) & 63];
    out += a[(n >> 12) & 63];
    out += i + 1 < in.size() ? a[(n >> 6) & 63] : '=';
    out += i + 2 < in.size() ? a[n & 63] : '=';
  }
  return out;
}

const std::string& compact_text() {
  // Wraps the base64 text in a one-key object. The decode_compact_base64 benchmark hands this
  // object to the same decode_byte_array as the plain array.
  static const std::string text = R"({"$tlBytes":")" + base64(project()) + "\"}";
  return text;
}

std::string put_args(const std::string& bytes) {
  // The bytes text goes in unquoted as the value of "vembBytes", beside small fields, so Args must
  // skip over those fields to reach it.
  return R"({"key":"design-1","label":"Rose","savedAt":1700000000000,"sourceMode":"design","vembBytes":)" +
         bytes + "}";
}

void report(benchmark::State& state, std::size_t text_bytes) {
  // Throughput counts the JSON text's bytes, not the 8 MiB of payload. The array form and the
  // compact form therefore report different sizes for the same project.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text_bytes));
  state.counters["text_MB"] = static_cast<double>(text_bytes) / 1e6;
}

void decode_json_array(benchmark::State& state) {
  for (auto _ : state) {
    auto r = tl::fw::decode_byte_array(array_text());
    benchmark::DoNotOptimize(r.value().data());
  }
  report(state, array_text().size());
}

void decode_compact_base64(benchmark::State& state) {
  for (auto _ : state) {
    auto r = tl::fw::decode_byte_array(compact_text());
    benchmark::DoNotOptimize(r.value().data());
  }
  report(state, compact_text().size());
}

// What a put pays: the argument object indexed, then the byte array read from it.
void args_bytes_json_array(benchmark::State& state) {
  // Built outside the loop, so only indexing and the bytes() read are timed.
  const std::string text = put_args(array_text());
  for (auto _ : state) {
    tl::fw::Args args("autosave_put", text);
    auto r = args.bytes("vembBytes");
    benchmark::DoNotOptimize(r.value().data());
  }
  report(state, text.size());
}

void args_bytes_compact(benchmark::State& state) {
  const std::string text = put_args(compact_text());
  for (auto _ : state) {
    tl::fw::Args args("autosave_put", text);
    auto r = args.bytes("vembBytes");
    benchmark::DoNotOptimize(r.value().data());
  }
  report(state, text.size());
}

void generic_parse_tree(benchmark::State& state) {
  for (auto _ : state) {
    auto j = nlohmann::json::parse(array_text());
    benchmark::DoNotOptimize(j.size());
  }
  report(state, array_text().size());
}

void generic_parse_to_bytes(benchmark::State& state) {
  for (auto _ : state) {
    // Two passes: a full number tree, then a copy into the vector.
    auto v = nlohmann::json::parse(array_text()).get<std::vector<std::uint8_t>>();
    benchmark::DoNotOptimize(v.data());
  }
  report(state, array_text().size());
}

void encode_json_array(benchmark::State& state) {
  for (auto _ : state) {
    auto s = tl::fw::encode_byte_array(project().data(), project().size());
    benchmark::DoNotOptimize(s.data());
  }
  // Encoding produces array_text, so its size is what gets counted.
  report(state, array_text().size());
}

void generic_dump(benchmark::State& state) {
  for (auto _ : state) {
    // Builds a JSON tree of 8 Mi numbers before dumping it, which the codec's encoder skips.
    auto s = nlohmann::json(project()).dump();
    benchmark::DoNotOptimize(s.data());
  }
  report(state, array_text().size());
}

}  // namespace

// Benchmarks run in the order they are registered here.
BENCHMARK(decode_json_array)->Unit(benchmark::kMillisecond);
BENCHMARK(args_bytes_json_array)->Unit(benchmark::kMillisecond);
BENCHMARK(generic_parse_tree)->Unit(benchmark::kMillisecond);
BENCHMARK(generic_parse_to_bytes)->Unit(benchmark::kMillisecond);
BENCHMARK(decode_compact_base64)->Unit(benchmark::kMillisecond);
BENCHMARK(args_bytes_compact)->Unit(benchmark::kMillisecond);
BENCHMARK(encode_json_array)->Unit(benchmark::kMillisecond);
BENCHMARK(generic_dump)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  // The inputs are made once, before any timing.
  (void)array_text();
  (void)compact_text();
  benchmark::Initialize(&argc, argv);
  // Any flag the library does not know ends the program with code 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

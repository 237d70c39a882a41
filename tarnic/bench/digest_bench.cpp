// MD5 over 256 MiB held in memory: our digest against OpenSSL's, in the same
// run, so the ratio of their bytes-per-second is the figure that matters
// (the goal is at least 0.7 of OpenSSL's speed). Reading the file is left
// out on both sides; archive_tool times the whole-process case.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tarnic/Md5.h"

namespace {

constexpr size_t kSize = size_t{256} << 20;

const std::vector<unsigned char>& Data() {
  static const std::vector<unsigned char> data = [] {
    std::vector<unsigned char> d(kSize);
    std::mt19937_64 rng(42);
    for (size_t i = 0; i + 8 <= d.size(); i += 8) {
      uint64_t v = rng();
      for (int b = 0; b < 8; ++b) d[i + static_cast<size_t>(b)] = static_cast<unsigned char>(v >> (8 * b));
    }
    return d;
  }();
  return data;
}

// Fed in 1 MiB pieces, as a file reader would.
constexpr size_t kPiece = size_t{1} << 20;

void BM_Md5Ours(benchmark::State& state) {
  const auto& data = Data();
  for (auto _ : state) {
    tarnic::Md5 md5;
    for (size_t at = 0; at < data.size(); at += kPiece) md5.Update(data.data() + at, kPiece);
    auto digest = md5.Final();
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}
BENCHMARK(BM_Md5Ours)->Unit(benchmark::kMillisecond);

void BM_Md5OpenSsl(benchmark::State& state) {
  const auto& data = Data();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  for (auto _ : state) {
    EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
    for (size_t at = 0; at < data.size(); at += kPiece) EVP_DigestUpdate(ctx, data.data() + at, kPiece);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    benchmark::DoNotOptimize(digest);
  }
  EVP_MD_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kSize));
}
BENCHMARK(BM_Md5OpenSsl)->Unit(benchmark::kMillisecond);

}  // namespace

// Download of one 200 MB model file from a server on 127.0.0.1: our download
// (hashing and writing included) against `curl -o /dev/null` of the same
// address, in the same run, and against SHA-256 of the same bytes on one core,
// which bounds any download that checks the digest.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <openssl/evp.h>

#include "nucleo/digest.hpp"
#include "restauro/modelos.hpp"
#include "teste/modelos.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using restauro::teste::ServidorHttp;

// 200,000,000 bytes is exactly 25,000,000 eight-byte words, so the fill loop below writes every
// byte of the body.
constexpr std::size_t TAMANHO = 200'000'000;

// Builds the big body once, with its SHA-256 hex digest, and serves it from a local test server;
// montagem() gives one shared instance to the disk, memory, curl and sha256 benchmarks.
struct Montagem {
  ServidorHttp srv;
  std::string digest;
  // The shared_ptr is handed to the server's response below, so the server and BM_sha256 both read
  // this one buffer.
  std::shared_ptr<std::string> corpo = std::make_shared<std::string>(TAMANHO, '\0');
  Montagem() {
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    // A 64-bit xorshift stream fills the body eight bytes at a time with fixed pseudo-random
    // bytes.
    for (std::size_t i = 0; i + 8 <= corpo->size(); i += 8) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      std::memcpy(corpo->data() + i, &x, 8);
    }
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    // SHA-256 gives n = 32 bytes, which become 64 lowercase hex characters.
    EVP_Digest(corpo->data(), corpo->size(), d, &n, EVP_sha256(), nullptr);
    for (unsigned i = 0; i < n; ++i) digest += fmt::format("{:02x}", d[i]);
    ServidorHttp::Resposta r;
    r.corpo = corpo;
    // This route is the same address that url() returns and that medir's catalogue with id
    // "grande" points at.
    srv.rota("/v1/grande/grande.onnx", std::move(r));
  }
  std::string url() const { return srv.endereco() + "/v1/grande/grande.onnx"; }
};

Montagem& montagem() {
  static Montagem m;
  return m;
}

// Times the download of the one file of model `id`, served by `srv` at
// /v1/<id>/<id>.onnx, into a fresh folder under `raiz` each time.
void medir(benchmark::State& estado, const ServidorHttp& srv, const std::string& id, std::size_t bytes,
           const std::string& digest, const char* raiz, const restauro::Prazos& prazos = {}) {
  // The process id in the folder name keeps two runs on one machine from sharing a folder.
  const fs::path pasta = fs::path(raiz) / fmt::format("ormelle-bench-{}-{}", id, ::getpid());
  // The catalogue lists one model for the riscos tool with one file, carrying the byte count and
  // digest passed in, so baixar_ferramenta below fetches just that file.
  auto c = restauro::ler_catalogo(
      fmt::format(
          R"({{"versao": 1, "base": "{}/v1", "modelos": [{{"id": "{}", "ferramenta": "riscos", "nome": "G", "licenca": "x", "origem": "x", "principal": "{}.onnx", "arquivos": [{{"nome": "{}.onnx", "bytes": {}, "sha256": "{}"}}]}}]}})",
          srv.endereco(), id, id, id, bytes, digest),
      pasta);
  std::atomic<bool> parar{false};
  for (auto _ : estado) {
    // Removing the folder outside the clock makes every pass a full download into an empty folder.
    estado.PauseTiming();
    fs::remove_all(pasta);
    estado.ResumeTiming();
    auto r = restauro::baixar_ferramenta(
        *c, restauro::Ferramenta::riscos, parar, [](std::uint64_t, std::uint64_t) {}, prazos);
    if (!r) estado.SkipWithError(r.error().c_str());
  }
  fs::remove_all(pasta);
  // Iterations times the file size makes the reported rate the body's throughput.
  estado.SetBytesProcessed(static_cast<std::int64_t>(estado.iterations() * bytes));
}

void baixar(benchmark::State& estado, const char* raiz) {
  Montagem& m = montagem();
  medir(estado, m.srv, "grande", TAMANHO, m.digest, raiz);
}

// Run beside BM_baixar_memoria on /dev/shm, it separates the cost of writing to storage from the
// rest.
void BM_baixar_disco(benchmark::State& estado) { baixar(estado, "/var/tmp"); }

// A slow but steady line: 2 MiB at about 256 KiB/s, some 8 s in all, with
// the body's deadline cut to 1 s of silence. It gets there.
void BM_baixar_gotejando(benchmark::State& estado) {
  using namespace std::chrono_literals;
  constexpr std::size_t TAMANHO_LENTO = 2 << 20;
  ServidorHttp srv;
  const std::string corpo(montagem().corpo->data(), TAMANHO_LENTO);
  ServidorHttp::Resposta r;
  r.corpo = std::make_shared<const std::string>(corpo);
  // 16 KiB every 62 ms is about 258 KiB/s; 2 MiB is 128 such drops, about 7.9 s.
  r.gota = 16 << 10;
  r.intervalo = 62ms;
  srv.rota("/v1/lento/lento.onnx", std::move(r));
  // The 1 s body deadline is well above the 62 ms gap between drops, so the download should
  // finish.
  medir(estado, srv, "lento", TAMANHO_LENTO, restauro::teste::sha256(corpo), "/var/tmp", {.corpo = 1s});
}

void BM_baixar_memoria(benchmark::State& estado) { baixar(estado, "/dev/shm"); }

void BM_curl_dev_null(benchmark::State& estado) {
  const std::string url = montagem().url();
  for (auto _ : estado) {
    // With -s and -S curl prints only errors, and the body goes to /dev/null, so only the transfer
    // is timed.
    const char* args[] = {"curl", "-s", "-S", "-o", "/dev/null", url.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char**>(args), environ) != 0) {
      estado.SkipWithError("curl could not start");
      break;
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) estado.SkipWithError("curl failed");
  }
  estado.SetBytesProcessed(static_cast<std::int64_t>(estado.iterations() * TAMANHO));
}

void BM_sha256(benchmark::State& estado) {
  const std::string& corpo = *montagem().corpo;
  const nucleo::ContextoDigest sha = nucleo::novo_digest();
  for (auto _ : estado) {
    EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr);
    // The body is fed in 1 MiB pieces; the last piece is the remaining 770,560 bytes.
    for (std::size_t i = 0; i < corpo.size(); i += 1 << 20)
      EVP_DigestUpdate(sha.get(), corpo.data() + i, std::min<std::size_t>(1 << 20, corpo.size() - i));
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_DigestFinal_ex(sha.get(), d, &n);
    benchmark::DoNotOptimize(d);
  }
  estado.SetBytesProcessed(static_cast<std::int64_t>(estado.iterations() * TAMANHO));
}

}  // namespace

// Each runs for at least 3 s; the slow download runs once, since one pass already takes about 8 s.
BENCHMARK(BM_sha256)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_curl_dev_null)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_baixar_disco)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_baixar_memoria)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_baixar_gotejando)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

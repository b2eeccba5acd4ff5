// Any bytes, pushed in pieces of any size: our -lh5- coder's output must decode (with
// liblhasa's decoder, as LHA readers do) to exactly those bytes.
#include <lha_decoder.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "dlls/lha/Lh5Encoder.h"

namespace {

struct TPacked {
  const std::vector<std::uint8_t>* Bytes;
  std::size_t At;
};

std::size_t Pull(void* buffer, std::size_t size, void* data) {
  auto* packed = static_cast<TPacked*>(data);
  const std::size_t take = std::min(size, packed->Bytes->size() - packed->At);
  std::memcpy(buffer, packed->Bytes->data() + packed->At, take);
  packed->At += take;
  return take;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the piece size; the rest, repeated a few times, is the input, so
  // that matches reach across pieces and the window.
  const std::size_t piece = std::size_t{data[0]} * 37 + 1;
  std::vector<std::uint8_t> input;
  for (int copy = 0; copy < 1 + data[0] % 4; ++copy)
    input.insert(input.end(), data + 1, data + size);
  std::vector<std::uint8_t> packed;
  dlls::lha::TLh5Encoder encoder([&](std::span<const std::uint8_t> bytes) {
    packed.insert(packed.end(), bytes.begin(), bytes.end());
    return true;
  });
  for (std::size_t at = 0; at < input.size(); at += piece) {
    const std::size_t take = std::min(piece, input.size() - at);
    if (!encoder.Write(std::span<const std::uint8_t>(input.data() + at, take))) std::abort();
  }
  if (!encoder.Finish()) std::abort();

  char name[] = "-lh5-";
  TPacked source{&packed, 0};
  LHADecoder* decoder = lha_decoder_new(lha_decoder_for_name(name), Pull, &source, input.size());
  if (decoder == nullptr) std::abort();
  std::vector<std::uint8_t> output(input.size() + 1);
  std::size_t done = 0;
  while (done < output.size()) {
    const std::size_t got = lha_decoder_read(decoder, output.data() + done, output.size() - done);
    if (got == 0) break;
    done += got;
  }
  lha_decoder_free(decoder);
  if (done != input.size() || !std::equal(input.begin(), input.end(), output.begin())) std::abort();
  return 0;
}

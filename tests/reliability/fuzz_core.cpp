// libFuzzer harness over the core, one function per run, named by --function (--list names them
// all): quorvant_fuzz --function=rates.roll_back_cont CORPUS_DIR. Built with AddressSanitizer
// and UBSan, so any read out of bounds, use after free or undefined operation aborts the run.
//
// The input is read as raw bytes, so every bit pattern reaches the core (signalling NaNs,
// subnormals, both zeros): 8 bytes per double parameter in order, then 4 for the int m, missing
// bytes being zeros. What remains is the sequences, whole 8-byte doubles: all of it for one
// sequence; for two, a 2-byte count first decides how many of the doubles go to the first, the
// rest to the second, so their lengths vary independently, shorter or longer than each other.
//
// A documented check must throw exactly when its condition holds, with its exact message, and no
// other exception may escape. A result is computed twice, the second time from fresh copies at
// other addresses, and the two must agree to the bit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "targets.hpp"

namespace qr = quorvant::reliability;

namespace {

const qr::Target* target = nullptr;

std::vector<double> doubles_from(const std::uint8_t* data, std::size_t count) {
  // Exactly count elements, so that a read one past the end lands in ASan's red zone.
  std::vector<double> out(count);
  if (count != 0) {
    std::memcpy(out.data(), data, count * sizeof(double));
  }
  return out;
}

qr::Args decode(const std::uint8_t* data, std::size_t size) {
  qr::Args args;
  const std::size_t double_bytes = static_cast<std::size_t>(target->doubles) * sizeof(double);
  const std::size_t head = double_bytes + (target->has_int ? sizeof(int) : 0);
  std::uint8_t scalars[qr::kMaxDoubles * sizeof(double) + sizeof(int)] = {};
  std::memcpy(scalars, data, size < head ? size : head);
  std::memcpy(args.x, scalars, double_bytes);
  if (target->has_int) {
    std::memcpy(&args.m, scalars + double_bytes, sizeof(int));
  }
  if (size <= head || target->sequences == 0) {
    return args;
  }
  const std::uint8_t* rest = data + head;
  std::size_t left = size - head;
  if (target->sequences == 1) {
    args.a = doubles_from(rest, left / sizeof(double));
    return args;
  }
  std::uint16_t split = 0;
  if (left < sizeof split) {
    return args;
  }
  std::memcpy(&split, rest, sizeof split);
  rest += sizeof split;
  left -= sizeof split;
  const std::size_t n = left / sizeof(double);
  const std::size_t first = split % (n + 1);
  args.a = doubles_from(rest, first);
  args.b = doubles_from(rest + first * sizeof(double), n - first);
  return args;
}

[[noreturn]] void fail(const char* what, const qr::Outcome& got, const qr::Outcome& other) {
  std::fprintf(stderr,
               "%s: %s\n  got   threw=%d message=\"%s\" bits=%016llx %016llx\n"
               "  other threw=%d message=\"%s\" bits=%016llx %016llx\n",
               target->name.c_str(), what, got.threw, got.message.c_str(),
               static_cast<unsigned long long>(got.bits[0]),
               static_cast<unsigned long long>(got.bits[1]), other.threw, other.message.c_str(),
               static_cast<unsigned long long>(other.bits[0]),
               static_cast<unsigned long long>(other.bits[1]));
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const std::string prefix = "--function=";
  for (int i = 1; i < *argc; ++i) {
    const std::string arg = (*argv)[i];
    if (arg == "--list") {
      for (const qr::Target& t : qr::kTargets) {
        std::printf("%s\n", t.name.c_str());
      }
      std::exit(0);
    }
    if (arg.rfind(prefix, 0) == 0) {
      target = qr::find_target(arg.substr(prefix.size()));
    }
  }
  if (target == nullptr) {
    std::fprintf(stderr, "give --function=NAME with a name from --list\n");
    std::exit(2);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const qr::Args args = decode(data, size);
  const qr::Outcome first = target->call(args);

  qr::Outcome want;
  want.message = target->refusal(args);
  want.threw = !want.message.empty();
  if (first.threw != want.threw || first.message != want.message) {
    fail("the check disagrees with its documented condition", first, want);
  }

  if (first.threw) {
    return 0;  // the message is fixed and checked above; a second throw costs an unwinding
  }
  const qr::Args copy = args;  // new vectors, so other addresses and other neighbours
  const qr::Outcome second = target->call(copy);
  if (second != first) {
    fail("a second evaluation of the same input differs", second, first);
  }
  return 0;
}

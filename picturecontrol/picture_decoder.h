#pragma once

#include <QImage>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// Pictures from outside are decoded in a short-lived helper process ("dovetrace-picture-decoder")
// held to limits of its own: a decoder that loops (a progressive JPEG whose scans repeat) or inflates
// (a PNG of many compressed text chunks) costs at most those, and is killed when its caller goes.
namespace dovetrace::glimmet {

// Limits on what a download may cost: the answer's size, and the pixels its picture may decode to (a
// larger picture is refused from its header, before anything is decoded).
inline constexpr std::size_t kMaxDownloadBytes = 16u << 20;
inline constexpr long long kMaxPicturePixels = 40'000'000;

// The helper's limits: address space, CPU time, and the wall time its caller waits.
inline constexpr std::size_t kDecoderAddressSpace = 256u << 20;
inline constexpr int kDecoderCpuSeconds = 2;
inline constexpr std::chrono::milliseconds kDecoderWallTime{4000};

// Decodes a picture in this process, without limits: what the helper runs (and the fuzz target). A
// null image when the bytes do not decode or declare more than kMaxPicturePixels.
[[nodiscard]] QImage decode_picture(std::string_view bytes);

// Holds the calling process to the decoder's address-space and CPU limits (for the helper).
void limit_decoder_process();

// A decoded picture as the helper hands it back, and the picture it reads back as (null when the
// bytes are not one, whatever they hold).
[[nodiscard]] std::string decoded_picture_bytes(const QImage& image);
[[nodiscard]] QImage picture_from_decoded(std::string_view bytes);

// Decodes a picture from outside in the helper, within its limits; it is killed as soon as
// `abandoned` turns true. A null image for anything that fails.
[[nodiscard]] QImage decode_untrusted_picture(std::string_view bytes,
                                              std::shared_ptr<const std::atomic<bool>> abandoned = nullptr);

}  // namespace dovetrace::glimmet

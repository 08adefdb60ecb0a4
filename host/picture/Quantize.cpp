#include "host/picture/Quantize.h"

#include <algorithm>

#include "host/util/Interrupted.h"

namespace host {
namespace {

// Pixels handled between two looks at the stop request.
constexpr std::size_t kPixelsPerCheck = std::size_t{1} << 16;
// Pictures of at least this many pixels look their colours up in a table.
constexpr std::size_t kTableFrom = std::size_t{1} << 20;

uint32_t Key(const uint8_t* p) { return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]; }
uint8_t Channel(uint32_t key, int c) { return static_cast<uint8_t>(key >> (16 - 8 * c)); }

struct Entry {
  uint32_t key;
  uint32_t count;
  uint32_t box;
  uint32_t order;  // its place among the entries sorted by key
};

// Sorts 24-bit keys a byte at a time (three stable counting passes), which
// for a large picture is several times faster than comparison sorting and
// can stop between any two blocks.
void RadixSort(std::vector<uint32_t>& keys, const std::atomic<bool>* stop) {
  std::vector<uint32_t> other(keys.size());
  for (int shift = 0; shift < 24; shift += 8) {
    std::size_t start[257] = {};
    for (const uint32_t k : keys) ++start[((k >> shift) & 0xFF) + 1];
    for (int b = 0; b < 256; ++b) start[b + 1] += start[b];
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (i % kPixelsPerCheck == 0) ThrowIfStopped(stop);
      other[start[(keys[i] >> shift) & 0xFF]++] = keys[i];
    }
    keys.swap(other);
  }
}

// The picture's distinct colours, sorted by key, with their pixel counts.
std::vector<Entry> Histogram(const RgbImage& image, const std::atomic<bool>* stop) {
  const std::size_t n = std::size_t{image.width} * image.height;
  std::vector<uint32_t> keys(n);
  for (std::size_t i = 0; i < n; ++i) keys[i] = Key(&image.rgb[3 * i]);
  RadixSort(keys, stop);
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i;
    while (j < n && keys[j] == keys[i]) ++j;
    entries.push_back({keys[i], static_cast<uint32_t>(j - i), 0, static_cast<uint32_t>(entries.size())});
    i = j;
  }
  return entries;
}

// Every pixel's palette index, looked up by key in the key-sorted entries.
void Index(const RgbImage& image, const std::vector<Entry>& sorted, IndexedImage& out,
           const std::atomic<bool>* stop) {
  const std::size_t n = std::size_t{image.width} * image.height;
  out.width = image.width;
  out.height = image.height;
  out.indices.resize(n);
  if (n >= kTableFrom) {
    // A large picture: one table entry per possible colour beats a search.
    std::vector<uint8_t> table(std::size_t{1} << 24, 0);
    for (const Entry& e : sorted) table[e.key] = static_cast<uint8_t>(e.box);
    for (std::size_t i = 0; i < n; ++i) {
      if (i % kPixelsPerCheck == 0) ThrowIfStopped(stop);
      out.indices[i] = table[Key(&image.rgb[3 * i])];
    }
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (i % kPixelsPerCheck == 0) ThrowIfStopped(stop);
    const uint32_t key = Key(&image.rgb[3 * i]);
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), key,
                                     [](const Entry& e, uint32_t k) { return e.key < k; });
    out.indices[i] = static_cast<uint8_t>(it->box);
  }
}

void Exact(const RgbImage& image, std::vector<Entry>& entries, IndexedImage& out, const std::atomic<bool>* stop) {
  out.palette.clear();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i].box = static_cast<uint32_t>(i);
    out.palette.push_back({Channel(entries[i].key, 0), Channel(entries[i].key, 1), Channel(entries[i].key, 2)});
  }
  if (out.palette.empty()) out.palette.push_back({0, 0, 0});
  Index(image, entries, out, stop);
}

struct Box {
  std::size_t begin, end;  // a range of the entries
  int channel = 0;         // its widest channel
  int spread = 0;          // that channel's range
};

void Measure(const std::vector<Entry>& e, Box& box) {
  int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
  for (std::size_t i = box.begin; i < box.end; ++i) {
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min<int>(lo[c], Channel(e[i].key, c));
      hi[c] = std::max<int>(hi[c], Channel(e[i].key, c));
    }
  }
  box.channel = 0;
  for (int c = 1; c < 3; ++c) {
    if (hi[c] - lo[c] > hi[box.channel] - lo[box.channel]) box.channel = c;
  }
  box.spread = hi[box.channel] - lo[box.channel];
}

// Sorts a box's entries by channel `c` (a stable counting sort: linear, and
// able to stop between blocks).
void SortByChannel(std::vector<Entry>& entries, const Box& box, int c, const std::atomic<bool>* stop) {
  std::size_t start[257] = {};
  for (std::size_t i = box.begin; i < box.end; ++i) ++start[Channel(entries[i].key, c) + 1];
  for (int b = 0; b < 256; ++b) start[b + 1] += start[b];
  std::vector<Entry> sorted(box.end - box.begin);
  for (std::size_t i = box.begin; i < box.end; ++i) {
    if ((i - box.begin) % kPixelsPerCheck == 0) ThrowIfStopped(stop);
    sorted[start[Channel(entries[i].key, c)]++] = entries[i];
  }
  std::copy(sorted.begin(), sorted.end(), entries.begin() + static_cast<std::ptrdiff_t>(box.begin));
}

// Halves `box` after the entry where half of its pixels are reached, never
// leaving a half empty; returns the upper half.
Box Split(std::vector<Entry>& entries, Box& box, const std::atomic<bool>* stop) {
  SortByChannel(entries, box, box.channel, stop);
  uint64_t total = 0;
  for (std::size_t i = box.begin; i < box.end; ++i) total += entries[i].count;
  uint64_t seen = 0;
  std::size_t cut = box.begin + 1;
  for (std::size_t i = box.begin; i + 1 < box.end; ++i) {
    seen += entries[i].count;
    cut = i + 1;
    if (2 * seen >= total) break;
  }
  Box upper{cut, box.end};
  box.end = cut;
  Measure(entries, box);
  Measure(entries, upper);
  return upper;
}

}  // namespace

bool QuantizeExact(const RgbImage& image, IndexedImage& out, const std::atomic<bool>* stop) {
  std::vector<Entry> entries = Histogram(image, stop);
  if (entries.size() > 256) return false;
  Exact(image, entries, out, stop);
  return true;
}

void QuantizeMedianCut(const RgbImage& image, IndexedImage& out, const std::atomic<bool>* stop) {
  std::vector<Entry> entries = Histogram(image, stop);
  if (entries.size() <= 256) {
    Exact(image, entries, out, stop);
    return;
  }
  std::vector<Box> boxes{{0, entries.size()}};
  Measure(entries, boxes[0]);
  while (boxes.size() < 256) {
    ThrowIfStopped(stop);
    // The box with the widest channel, among those that can still be split.
    std::size_t pick = boxes.size();
    for (std::size_t b = 0; b < boxes.size(); ++b) {
      if (boxes[b].end - boxes[b].begin < 2) continue;
      if (pick == boxes.size() || boxes[b].spread > boxes[pick].spread) pick = b;
    }
    if (pick == boxes.size()) break;
    const Box upper = Split(entries, boxes[pick], stop);
    boxes.push_back(upper);
  }

  out.palette.clear();
  for (std::size_t b = 0; b < boxes.size(); ++b) {
    uint64_t sum[3] = {0, 0, 0}, count = 0;
    for (std::size_t i = boxes[b].begin; i < boxes[b].end; ++i) {
      entries[i].box = static_cast<uint32_t>(b);
      for (int c = 0; c < 3; ++c) sum[c] += uint64_t{Channel(entries[i].key, c)} * entries[i].count;
      count += entries[i].count;
    }
    RGB_t mean{};
    mean.r = static_cast<uint8_t>((sum[0] + count / 2) / count);
    mean.g = static_cast<uint8_t>((sum[1] + count / 2) / count);
    mean.b = static_cast<uint8_t>((sum[2] + count / 2) / count);
    out.palette.push_back(mean);
  }
  std::vector<Entry> byKey(entries.size());
  for (const Entry& e : entries) byKey[e.order] = e;
  Index(image, byKey, out, stop);
}

}  // namespace host

#include "host/picture/Quantize.h"

#include <algorithm>

namespace host {
namespace {

uint32_t Key(const uint8_t* p) { return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]; }
uint8_t Channel(uint32_t key, int c) { return static_cast<uint8_t>(key >> (16 - 8 * c)); }

struct Entry {
  uint32_t key;
  uint32_t count;
  uint32_t box;
};

// The picture's distinct colours, sorted by key, with their pixel counts.
std::vector<Entry> Histogram(const RgbImage& image) {
  const std::size_t n = std::size_t{image.width} * image.height;
  std::vector<uint32_t> keys(n);
  for (std::size_t i = 0; i < n; ++i) keys[i] = Key(&image.rgb[3 * i]);
  std::sort(keys.begin(), keys.end());
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < n;) {
    std::size_t j = i;
    while (j < n && keys[j] == keys[i]) ++j;
    entries.push_back({keys[i], static_cast<uint32_t>(j - i), 0});
    i = j;
  }
  return entries;
}

// Every pixel's palette index, looked up by key in the key-sorted entries.
void Index(const RgbImage& image, const std::vector<Entry>& sorted, IndexedImage& out) {
  const std::size_t n = std::size_t{image.width} * image.height;
  out.width = image.width;
  out.height = image.height;
  out.indices.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const uint32_t key = Key(&image.rgb[3 * i]);
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), key,
                                     [](const Entry& e, uint32_t k) { return e.key < k; });
    out.indices[i] = static_cast<uint8_t>(it->box);
  }
}

void Exact(const RgbImage& image, std::vector<Entry>& entries, IndexedImage& out) {
  out.palette.clear();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i].box = static_cast<uint32_t>(i);
    out.palette.push_back({Channel(entries[i].key, 0), Channel(entries[i].key, 1), Channel(entries[i].key, 2)});
  }
  if (out.palette.empty()) out.palette.push_back({0, 0, 0});
  Index(image, entries, out);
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

}  // namespace

bool QuantizeExact(const RgbImage& image, IndexedImage& out) {
  std::vector<Entry> entries = Histogram(image);
  if (entries.size() > 256) return false;
  Exact(image, entries, out);
  return true;
}

void QuantizeMedianCut(const RgbImage& image, IndexedImage& out) {
  std::vector<Entry> entries = Histogram(image);
  if (entries.size() <= 256) {
    Exact(image, entries, out);
    return;
  }
  std::vector<Box> boxes{{0, entries.size()}};
  Measure(entries, boxes[0]);
  while (boxes.size() < 256) {
    // The box with the widest channel, among those that can still be split.
    std::size_t pick = boxes.size();
    for (std::size_t b = 0; b < boxes.size(); ++b) {
      if (boxes[b].end - boxes[b].begin < 2) continue;
      if (pick == boxes.size() || boxes[b].spread > boxes[pick].spread) pick = b;
    }
    if (pick == boxes.size()) break;
    Box& box = boxes[pick];
    const int c = box.channel;
    std::sort(entries.begin() + static_cast<std::ptrdiff_t>(box.begin),
              entries.begin() + static_cast<std::ptrdiff_t>(box.end),
              [c](const Entry& a, const Entry& b) { return Channel(a.key, c) < Channel(b.key, c); });
    uint64_t total = 0;
    for (std::size_t i = box.begin; i < box.end; ++i) total += entries[i].count;
    // Split after the entry where half of the box's pixels are reached, and
    // never leave a half empty.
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
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  Index(image, entries, out);
}

}  // namespace host

#include "driver/seam_checks.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "driver/check_words.h"
#include "driver/face_rings.h"

namespace {

using model_check::reserveFor;

constexpr int kSeamLines = 20;

// A triple of a face's corners, filed under its lowest node: the other two,
// the face's fourth corner (0 for a triangle) and the face, as element * 8 +
// face number (at most 4 sections of 5,000,000 entries: below 2^32).
struct Triple {
  int32_t second, third, fourth;
  uint32_t face;
  auto operator<=>(const Triple&) const = default;
};

// Calls visit(lowest, triple) for each triple of three distinct corners of
// each face of each element that repeats no earlier entry.
template <class Visit>
void forEachTriple(const SolidSections& s, Visit&& visit) {
  uint32_t element = 0;
  for (int t = 1; t <= kSolidTypeCount; ++t) {
    const SolidFaces& faces = solidFaces(t);
    const int nne = elementValues(t);
    auto repeat = s.repeats[t - 1].begin();
    for (int32_t e = 0; e < s.entries[t - 1]; ++e, ++element) {
      if (repeat != s.repeats[t - 1].end() && *repeat == e) {
        ++repeat;
        continue;
      }
      const int32_t* nodes = s.values[t - 1].data() + int64_t(e) * nne;
      for (int f = 0; f < faces.count; ++f) {
        const FaceRing face = solidFaceRing(nodes, faces.face[f]);
        int32_t k[4] = {};
        std::copy_n(face.corner, face.count, k);
        sortFaceNodes(k, face.count);
        const int distinct = int(std::unique(k, k + face.count) - k);
        const uint32_t ref = element * 8 + uint32_t(f);
        if (distinct == 3) visit(k[0], Triple{k[1], k[2], 0, ref});
        if (distinct < 4) continue;
        visit(k[0], Triple{k[1], k[2], k[3], ref});
        visit(k[0], Triple{k[1], k[3], k[2], ref});
        visit(k[0], Triple{k[2], k[3], k[1], ref});
        visit(k[1], Triple{k[2], k[3], k[0], ref});
      }
    }
  }
}

// Two elements whose faces share `corners` (sorted, 0 past the last).
struct Seam {
  uint32_t first, second;
  std::array<int32_t, 4> corners;
  auto operator<=>(const Seam&) const = default;
};

std::string elementsText(const SolidElement& a, const SolidElement& b) {
  const char* ka = elementType(a.typeCode).elementKeyword;
  const char* kb = elementType(b.typeCode).elementKeyword;
  if (a.typeCode == b.typeCode)
    return std::string(ka) + " entries " + std::to_string(a.entry + 1) + " and " + std::to_string(b.entry + 1);
  return std::string(ka) + " entry " + std::to_string(a.entry + 1) + " and " + kb + " entry " +
         std::to_string(b.entry + 1);
}

}  // namespace

void warnSeams(const SolidSections& solids, int32_t NUMNP) {
  // The triples filed by their lowest node (a counting sort), each node's
  // run then sorted: faces that share three corners meet in one run.
  std::vector<uint32_t> start;
  reserveFor(start, size_t(NUMNP) + 3, "the seam check of the model checks");
  forEachTriple(solids, [&](int32_t lowest, const Triple&) { ++start[size_t(lowest) + 2]; });
  for (size_t n = 2; n < start.size(); ++n) start[n] += start[n - 1];
  std::vector<Triple> triples;
  reserveFor(triples, start.back(), "the face corners of the seam check");
  forEachTriple(solids, [&](int32_t lowest, const Triple& t) { triples[start[size_t(lowest) + 1]++] = t; });

  std::vector<Seam> seams;
  const auto faceOf = [&](uint32_t ref) {
    const SolidElement w = solidElement(solids, ref / 8);
    return solidFaceRing(w.nodes, solidFaces(w.typeCode).face[ref % 8]);
  };
  for (int32_t lowest = 1; lowest <= NUMNP; ++lowest) {
    const auto end = triples.begin() + start[size_t(lowest) + 1];
    std::sort(triples.begin() + start[size_t(lowest)], end);
    for (auto a = triples.begin() + start[size_t(lowest)]; a != end; ++a)
      for (auto b = a + 1; b != end && b->second == a->second && b->third == a->third; ++b) {
        if (a->face / 8 == b->face / 8) continue;  // faces of one element
        std::array<int32_t, 4> shared{lowest, a->second, a->third, 0};
        if (a->fourth == b->fourth) {
          // The same corners: judged once, at their lowest three.
          if (a->fourth != 0 && a->fourth < a->third) continue;
          if (goesRound(faceOf(a->face), faceOf(b->face))) continue;
          shared[3] = a->fourth;
          sortFaceNodes(shared.data(), a->fourth ? 4 : 3);
        }
        const Seam seam{std::min(a->face, b->face) / 8, std::max(a->face, b->face) / 8, shared};
        namedAllocation([&] { seams.push_back(seam); }, "cannot reserve the seams of the model checks");
      }
  }
  if (seams.empty()) return;

  std::sort(seams.begin(), seams.end());
  size_t pairs = 0;
  for (size_t i = 0, j = 0; i < seams.size(); i = j) {
    j = i + 1;
    while (j < seams.size() && seams[j].first == seams[i].first && seams[j].second == seams[i].second) ++j;
    if (++pairs > kSeamLines) continue;
    std::vector<int32_t> corners;
    for (size_t k = i; k < j; ++k)
      for (const int32_t c : seams[k].corners)
        if (c) corners.push_back(c);
    std::sort(corners.begin(), corners.end());
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
    model_check::warn(elementsText(solidElement(solids, seams[i].first), solidElement(solids, seams[i].second)) +
                      " do not meet on a whole face: faces of theirs share the corner nodes " +
                      model_check::nodeList(corners.data(), int(corners.size())) +
                      " but are not the same faces (other nodes, or the same nodes in other places round them), "
                      "so the mesh is open between them");
  }
  if (pairs > kSeamLines)
    model_check::warn(std::to_string(pairs) + " pairs of elements in all do not meet on a whole face; only the first " +
                      std::to_string(kSeamLines) + " are named");
}

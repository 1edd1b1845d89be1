#include "driver/face_checks.h"

#include <algorithm>
#include <string>

#include "common/stop.h"
#include "driver/check_words.h"
#include "elements/element_types.h"

namespace {

FaceKey faceKey(const int32_t* nodes, const int* corners, int count) {
  FaceKey k{0, 0, 0, 0};
  for (int i = 0; i < count; ++i) k[size_t(i)] = nodes[corners[i]];
  std::sort(k.begin(), k.begin() + count);
  const int distinct = int(std::unique(k.begin(), k.begin() + count) - k.begin());
  for (int i = distinct; i < 4; ++i) k[size_t(i)] = 0;
  return k;
}

// The corner faces of the solid types, by corner positions (0-based).
constexpr int kHexFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
constexpr int kWedgeFaces[5][4] = {{0, 1, 2, -1}, {3, 4, 5, -1}, {0, 1, 4, 3}, {1, 2, 5, 4}, {2, 0, 3, 5}};

}  // namespace

void readFaceGroup(PressureFaces& faces, int typeCode, GrowingConnectivity& conn, ModelFile* elem0) {
  const GroupRecordCounts c = conn.read(elem0);
  skipGroupMaterials(elem0);
  const int nne = elementValues(typeCode);
  const int corners = (typeCode == 5 || typeCode == 6) ? 4 : 3;
  static constexpr int kCorners[4] = {0, 1, 2, 3};
  namedAllocation([&] { faces.list.reserve(faces.list.size() + size_t(c.items)); },
                  "cannot reserve the pressure faces of the model checks");
  for (int32_t e = 0; e < c.items; ++e) {
    const FaceKey key = faceKey(conn.values() + int64_t(e) * nne, kCorners, corners);
    faces.list.push_back({key, typeCode, e + 1});
    faces.lowestCorner[size_t(key[0])] = 1;
  }
}


void warnLooseFaces(const PressureFaces& faces) {
  std::vector<FaceKey> keys;
  model_check::reserveFor(keys, faces.list.size(), "the pressure faces of the model checks");
  for (size_t f = 0; f < faces.list.size(); ++f) keys[f] = faces.list[f].key;
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::vector<uint8_t> matched(keys.size(), 0);
  const auto match = [&](const FaceKey& key) {
    if (!faces.lowestCorner[size_t(key[0])]) return;
    const auto at = std::lower_bound(keys.begin(), keys.end(), key);
    if (at != keys.end() && *at == key) matched[size_t(at - keys.begin())] = 1;
  };
  OwnedFile elem0(openExisting("elem0"));
  GrowingConnectivity conn(1, "elem0");
  for (int t = 1; t <= kSolidTypeCount; ++t) {
    const GroupRecordCounts c = conn.read(elem0.get());
    skipGroupMaterials(elem0.get());
    const bool hex = t <= 2;
    const int nne = elementValues(t);
    for (int32_t e = 0; e < c.items; ++e) {
      const int32_t* nodes = conn.values() + int64_t(e) * nne;
      for (int f = 0; f < (hex ? 6 : 5); ++f) {
        const int* corners = hex ? kHexFaces[f] : kWedgeFaces[f];
        const int count = corners[3] < 0 ? 3 : 4;
        match(faceKey(nodes, corners, count));
        // A triangle on half of a quadrilateral face: three of its corners.
        if (count == 4)
          for (int left = 0; left < 4; ++left) {
            const int three[3] = {corners[(left + 1) % 4], corners[(left + 2) % 4], corners[(left + 3) % 4]};
            match(faceKey(nodes, three, 3));
          }
      }
    }
  }
  elem0.close();
  for (const PressureFace& f : faces.list) {
    const size_t k = size_t(std::lower_bound(keys.begin(), keys.end(), f.key) - keys.begin());
    if (matched[k]) continue;
    const int corners = f.key[3] ? 4 : f.key[2] ? 3 : f.key[1] ? 2 : 1;
    model_check::warn(std::string(elementType(f.typeCode).elementKeyword) + " entry " + std::to_string(f.entry) +
            ": its corners (nodes " + model_check::nodeList(f.key.data(), corners) +
            ") are not the corners of a face of any solid element");
  }
}


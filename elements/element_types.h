#pragma once
// The element types of the system, one row per type code, in the order of the
// element groups in "elem0". Every layer takes its facts about a type from
// here: the input reader (sections, values per entry and per material set), the
// cell lines of the result models, the solution and recovery loops (dof and
// stress counts, routines).
#include "elements/element_interface.h"
#include "elements/face/face_elements.h"
#include "elements/face/spring_elements.h"
#include "elements/solid/eas_hex8.h"
#include "elements/solid/hex20.h"
#include "elements/wedge/wedge.h"

struct ElementType {
  const char* elementKeyword;   // input section of the elements
  const char* materialKeyword;  // input section of the material sets (nullptr: built by the reader)
  int nodes;                    // nodes per element
  int materialValues;           // values per material set
  const char* cellKind;         // kind text of the cell lines (solid types only)
  int cornerNodes;              // nodes of a corner cell line in "model.inp" (solid types only)
  StiffnessRoutine stiffness;   // solution loop
  RecoveryRoutine recovery;     // recovery loop (solid types only)
};

inline constexpr int kElementTypeCount = 10;
// Type codes 1..kSolidTypeCount are the solids: they have cells and stresses.
inline constexpr int kSolidTypeCount = 4;

inline constexpr ElementType kElementTypes[kElementTypeCount] = {
    {"ELEM20", "MATE20", 20, 2, "  hex", 8, formHex20Element, recoverHex20Stress},
    {"ELEMC8", "MATEC8", 8, 2, "  hex", 8, formEasHex8Element, recoverEasHex8Stress},
    {"ELEM15", "MATE15", 15, 2, "  prism", 6, formWedge15Element, recoverWedge15Stress},
    {"ELEMW6", "MATEW6", 6, 2, "  prism", 6, formWedge6Element, recoverWedge6Stress},
    {"ELEMQ8", "MATEQ8", 8, 1, nullptr, 0, formFaceQ8Element, nullptr},
    {"ELEMQ4", "MATEQ4", 4, 1, nullptr, 0, formFaceQ4Element, nullptr},
    {"ELEMT6", "MATET6", 6, 1, nullptr, 0, formFaceT6Element, nullptr},
    {"ELEMT3", "MATET3", 3, 1, nullptr, 0, formFaceT3Element, nullptr},
    {"RESTRN", nullptr, 1, 1, nullptr, 0, formHoopSpringElement, nullptr},
    {"SPRING", nullptr, 1, 3, nullptr, 0, formDirSpringElement, nullptr},
};

// The row of a type code (1-based).
constexpr const ElementType& elementType(int typeCode) { return kElementTypes[typeCode - 1]; }
// Element dofs: three displacement components per node.
constexpr int elementDofs(int typeCode) { return 3 * elementType(typeCode).nodes; }
// Values per element in "elem0": the node numbers, then the material number.
constexpr int elementValues(int typeCode) { return elementType(typeCode).nodes + 1; }
// Nodal stresses a recovery routine returns: six components per node.
constexpr int elementStressValues(int typeCode) { return 6 * elementType(typeCode).nodes; }

// The most nodes, and values per element, of any solid type.
constexpr int maxSolidNodes() {
  int m = 0;
  for (int t = 1; t <= kSolidTypeCount; ++t) m = elementType(t).nodes > m ? elementType(t).nodes : m;
  return m;
}
inline constexpr int kMaxSolidElementValues = maxSolidNodes() + 1;

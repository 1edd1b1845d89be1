#pragma once
// One-node spring elements, each the kernel of its own family:
//   hoop spring (one per "RESTRN" entry): matrix = 4.0e7 h h^T with
//     h = (-y, x, 0) / sqrt(x^2 + y^2), the circumferential direction about the
//     z axis at the node (x, y) (the first two coordinates);
//   direction spring (one per "SPRING" entry): matrix = 4.0e10 k k^T with
//     k = (kx, ky, kz), the three material values, not normalised.
// Both return a zero load and leave the coordinates (1, 1, 1) (the reference
// node of their one-point rule); the weights are not touched. A hoop spring
// whose node lies on the z axis has no circumferential direction: the run ends
// with a message naming the "RESTRN" entry and the node's coordinates, exit
// status 1.
#include "elements/element_interface.h"
#include "elements/face/family_members.h"

// The element routines of type codes 9 and 10.
void formHoopSpringElement(const ElementInput& element, const StiffnessOutput& out, ElementWorkspace& workspace);
void formDirSpringElement(const ElementInput& element, const StiffnessOutput& out, ElementWorkspace& workspace);

inline constexpr double kHoopSpringStiffness = 4.0e7;
inline constexpr double kDirSpringStiffness = 4.0e10;

void initHoopSpring();
void initDirSpring();
DECLARE_FAMILY_MEMBERS(HoopSpring)
DECLARE_FAMILY_MEMBERS(DirSpring)

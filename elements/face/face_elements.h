#pragma once
// Face-pressure elements: the nodal forces of a uniform pressure value on a
// flat 8- or 4-node quadrilateral or 6- or 3-node triangular face.
//
// The force on the node of shape function j is p s_j e3, where e3 is the unit
// right-hand normal of the face's nodes 1, 2, 3 and s_j the type's integration
// rule applied to N_j over the face projected onto the plane of those nodes. A
// positive value therefore pulls on a face numbered counter-clockwise as seen
// from outside the solid. The element matrix is zero.
//
// The element routines (formFace*Element) build the frame of the face's plane,
// hand the in-plane node coordinates Y(2, NODES) to the type's kernel and
// rotate its results back.
// A face without a frame (node 2 on node 1, node 3 on the line through nodes 1
// and 2) ends the run with a message naming its keyword and element number,
// exit status 1; a map that is singular at an integration point ends it with
// the index diagnostic (status 408) naming the same.
#include "elements/element_interface.h"
#include "elements/face/family_members.h"

// The element routines of type codes 5 to 8 (they need no workspace).
void formFaceQ8Element(const ElementInput& element, const StiffnessOutput& out, ElementWorkspace& workspace);
void formFaceQ4Element(const ElementInput& element, const StiffnessOutput& out, ElementWorkspace& workspace);
void formFaceT6Element(const ElementInput& element, const StiffnessOutput& out, ElementWorkspace& workspace);
void formFaceT3Element(const ElementInput& element, const StiffnessOutput& out, ElementWorkspace& workspace);

// The frame of the plane of a face's nodes 1, 2, 3: from its node coordinates
// (x, y, z node after node; left relative to node 1) the in-plane coordinates
// Y(2, nodes) and the axes Z(3, 3). False for a face without one (node 2 on
// node 1, node 3 on the line through nodes 1 and 2): Y or Z not finite.
bool facePlaneFrame(int nodes, double* coordinates, double* Y, double* Z);

// Kernels: an element routine's named input and output with the in-plane node
// coordinates Y(2, NODES) in place of the coordinates, and the driver's local
// matrix, load vector and lumped vector (the kernels do not touch the last).
using FaceKernel = void(const ElementInput& element, const StiffnessOutput& out);
FaceKernel formFaceQ8Kernel, formFaceQ4Kernel, formFaceT6Kernel, formFaceT3Kernel;

// Type constants into the family blocks.
void initFaceElementQ8();
void initFaceElementQ4();
void initFaceElementT6();
void initFaceElementT3();

DECLARE_FAMILY_MEMBERS(Q8)
DECLARE_FAMILY_MEMBERS(Q4)
DECLARE_FAMILY_MEMBERS(T6)
DECLARE_FAMILY_MEMBERS(T3)

// Integration constants: single-precision values widened to double.
inline constexpr double kGaussQ4 = 0.57735025882720947265625;            // 1/sqrt(3)
inline constexpr double kGaussQ8 = 0.774596691131591796875;              // sqrt(0.6)
inline constexpr double kWeightQ8Corner = 0.308641970157623291015625;    // 25/81
inline constexpr double kWeightQ8Side = 0.493827164173126220703125;      // 40/81
inline constexpr double kWeightQ8Centre = 0.790123462677001953125;       // 64/81
inline constexpr double kWeightT3 = 0.1666665971279144287109375;         // 0.1666666
inline constexpr double kWeightT6Corner = 0.04166667163372039794921875;  // 0.04166667
static_assert(kGaussQ4 == double(0.57735026918962576f) && kGaussQ8 == double(0.77459666924148338f));
static_assert(kWeightQ8Corner == double(25.0f / 81.0f) && kWeightQ8Side == double(40.0f / 81.0f) &&
              kWeightQ8Centre == double(64.0f / 81.0f));
static_assert(kWeightT3 == double(0.1666666f) && kWeightT6Corner == double(0.04166667f));

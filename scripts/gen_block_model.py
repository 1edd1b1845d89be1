#!/usr/bin/env python3
"""Generates a structured block model in the "input.inp" format of solid3d.

The block spans [0, lx] x [0, ly] x [0, lz], divided into nx x ny x nz hexahedra
(20-node "ELEM20" or 8-node "ELEMC8"). All dofs of the nodes on the face x = 0 are
fixed ("CONSTR" with zero values); a total force is shared equally by the nodes
of the face x = lx ("FORCEN"). One material set.

Usable as a script (see --help) or as a module: write_block_model(path, ...).
Python standard library only.
"""
import argparse
import re
import sys

# Offsets of the 20 nodes of an element in the doubled grid, in the node order
# of the element: corners of the bottom and top faces, mid-edges of the bottom
# face, of the top face, then the vertical mid-edges.
HEX20_OFFSETS = [
    (0, 0, 0), (2, 0, 0), (2, 2, 0), (0, 2, 0), (0, 0, 2), (2, 0, 2), (2, 2, 2), (0, 2, 2),
    (1, 0, 0), (2, 1, 0), (1, 2, 0), (0, 1, 0),
    (1, 0, 2), (2, 1, 2), (1, 2, 2), (0, 1, 2),
    (0, 0, 1), (2, 0, 1), (2, 2, 1), (0, 2, 1),
]
HEX8_OFFSETS = [
    (0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0), (0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1),
]


class BlockModel:
    """Node numbering and connectivity of a structured block."""

    def __init__(self, nx, ny, nz, lx, ly, lz, kind):
        if kind not in ("hex20", "hex8"):
            raise ValueError("kind must be hex20 or hex8")
        self.nx, self.ny, self.nz = nx, ny, nz
        self.lx, self.ly, self.lz = lx, ly, lz
        self.kind = kind
        self.step = 2 if kind == "hex20" else 1
        s = self.step
        self.gx, self.gy, self.gz = s * nx + 1, s * ny + 1, s * nz + 1
        # number[gridIndex] = node number, 0 for the grid points without a node
        # (face and body centres of the 20-node grid).
        number = [0] * (self.gx * self.gy * self.gz)
        n = 0
        for k in range(self.gz):
            for j in range(self.gy):
                base = (k * self.gy + j) * self.gx
                for i in range(self.gx):
                    if kind == "hex20" and (i & 1) + (j & 1) + (k & 1) > 1:
                        continue
                    n += 1
                    number[base + i] = n
        self.number = number
        self.node_count = n

    def node_at(self, i, j, k):
        return self.number[(k * self.gy + j) * self.gx + i]

    def nodes(self):
        """(node, x, y, z) in node order."""
        s = self.step
        hx, hy, hz = self.lx / (s * self.nx), self.ly / (s * self.ny), self.lz / (s * self.nz)
        for k in range(self.gz):
            for j in range(self.gy):
                for i in range(self.gx):
                    n = self.node_at(i, j, k)
                    if n:
                        yield n, i * hx, j * hy, k * hz

    def elements(self):
        offsets = HEX20_OFFSETS if self.kind == "hex20" else HEX8_OFFSETS
        s = self.step
        for k in range(self.nz):
            for j in range(self.ny):
                for i in range(self.nx):
                    yield [self.node_at(s * i + a, s * j + b, s * k + c) for a, b, c in offsets]

    def face_nodes(self, i):
        """Nodes of the plane of grid index i (0: x = 0, gx - 1: x = lx)."""
        out = []
        for k in range(self.gz):
            for j in range(self.gy):
                n = self.node_at(i, j, k)
                if n:
                    out.append(n)
        return out

    def top_edge_nodes(self):
        """Nodes along the edge y = 0, z = lz."""
        k = self.gz - 1
        return [self.node_at(i, 0, k) for i in range(self.gx)]


def _write_lines(out, lines):
    out.write("\r\n".join(lines))
    out.write("\r\n")


def write_block_model(out, model, young=210000.0, force=(0.0, 0.0, -1000.0)):
    """Writes the model in the input format to the text stream `out`."""
    chunk = []

    def emit(line):
        chunk.append(line)
        if len(chunk) >= 65536:
            _write_lines(out, chunk)
            chunk.clear()

    emit("COOR3D")
    for n, x, y, z in model.nodes():
        emit("%10d %16.9E %16.9E %16.9E" % (n, x, y, z))
    emit("ELEM20" if model.kind == "hex20" else "ELEMC8")
    for nodes in model.elements():
        emit(" ".join("%d" % v for v in nodes) + " 1")
    emit("MATE20" if model.kind == "hex20" else "MATEC8")
    emit("1 %r" % float(young))
    emit("CONSTR")
    for n in model.face_nodes(0):
        emit("%d 1 1 1 0 0 0" % n)
    tip = model.face_nodes(model.gx - 1)
    share = [f / len(tip) for f in force]
    emit("FORCEN")
    for n in tip:
        emit("%d %r %r %r" % (n, share[0], share[1], share[2]))
    emit("ENDIPT")
    _write_lines(out, chunk)


def write_local_areas(out, model, cell_count):
    """Two local areas: the nodes of the fixed face and those of the top edge.
    An area holds at most as many nodes as the model has cells."""
    areas = [model.face_nodes(0)[:cell_count], model.top_edge_nodes()[:cell_count]]
    lines = ["%d %s" % (len(areas), " ".join(str(len(a)) for a in areas))]
    for area in areas:
        lines.extend(str(n) for n in area)
    _write_lines(out, lines)


def cube_for_nodes(nodes, kind):
    """Elements per side of a cube with about `nodes` nodes."""
    n = 1
    while True:
        count = _node_count(n + 1, kind)
        if count > nodes:
            return n
        n += 1


def _node_count(n, kind):
    if kind == "hex8":
        return (n + 1) ** 3
    return (n + 1) ** 3 + 3 * n * (n + 1) ** 2


def positive_count(text):
    """An element or node count: a whole number of at least 1. Zero would give
    the default block (--nodes) or a block without elements, a negative count a
    single element or none."""
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError("%r is not a whole number" % text)
    if value < 1:
        raise argparse.ArgumentTypeError("%r is not a count of at least 1" % text)
    return value


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    # argparse takes a value for an option when it starts with a minus sign and
    # is not a plain integer or decimal number: "--force 0 0 -1e-5" would be
    # refused. No option of this script looks like a number, so every negative
    # number form (-1, -1.5, -.5, -1e-5, -1E+3) is a value.
    p._negative_number_matcher = re.compile(r"^-(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$")
    p.add_argument("--nx", type=positive_count, default=8, help="elements along x")
    p.add_argument("--ny", type=positive_count, default=2, help="elements along y")
    p.add_argument("--nz", type=positive_count, default=2, help="elements along z")
    p.add_argument("--nodes", type=positive_count, help="make a cube of about this many nodes (overrides nx, ny, nz)")
    p.add_argument("--lx", type=float, default=100.0)
    p.add_argument("--ly", type=float, default=10.0)
    p.add_argument("--lz", type=float, default=10.0)
    p.add_argument("--type", choices=("hex20", "hex8"), default="hex20")
    p.add_argument("--young", type=float, default=210000.0, help="Young's modulus (MPa)")
    p.add_argument("--force", type=float, nargs=3, default=(0.0, 0.0, -1000.0), metavar=("FX", "FY", "FZ"),
                   help="total force on the face x = lx (N)")
    p.add_argument("-o", "--output", default="-", help="model file (default: standard output)")
    p.add_argument("--stree", help="also write a local-area file (StreeNode.inp) here")
    a = p.parse_args(argv)
    if a.nodes is not None:
        a.nx = a.ny = a.nz = cube_for_nodes(a.nodes, a.type)
    model = BlockModel(a.nx, a.ny, a.nz, a.lx, a.ly, a.lz, a.type)
    if a.output == "-":
        write_block_model(sys.stdout, model, a.young, a.force)
    else:
        with open(a.output, "w", newline="") as f:
            write_block_model(f, model, a.young, a.force)
    if a.stree:
        with open(a.stree, "w", newline="") as f:
            write_local_areas(f, model, a.nx * a.ny * a.nz)
    print("%d nodes, %d elements" % (model.node_count, a.nx * a.ny * a.nz), file=sys.stderr)


if __name__ == "__main__":
    main()

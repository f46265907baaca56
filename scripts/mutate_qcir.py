#!/usr/bin/env python3
"""Writes random QCIR-G14 inputs, valid and mutated, for the differential run.

    mutate_qcir.py --seed S --count N --out DIR

Writes DIR/gen-NNNNN.qcir (a few as .qcir.gz). Case i depends only on the
seed and i, so any case can be made again alone (--first I --count 1).
"""
import argparse
import gzip
import os
import random
import re

KEYWORDS = ("and", "or", "xor", "ite", "free", "output", "exists", "forall")
IDENT_BYTES = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_!?"
# Numerals at the edges of what counts as a numbered name: canonical and
# below 2^31, or just outside (a leading zero, 2^31 and beyond).
EDGE_NUMERALS = ["0", "00", "01", "007", "1", "2147483647", "2147483648", "2147483646", "4294967296",
                 "99999999999", "999999999", "65536", "65535", "131072"]
# Bytes that end or break tokens, or start none.
BAD_BYTES = [b".", b"\r", b"\0", b"\x80", b"\xff", b"#", b"\n", b" ", b"\t", b"(", b")", b",",
             b";", b"=", b"+", b"-", b"@", b"\x7f", b"\x01", b"\xc3\xa9", b"/", b"*"]


def is_keyword(name):
    return name.lower() in KEYWORDS


class Names:
    """Hands out distinct names in several styles."""

    def __init__(self, rng, prefix_style):
        self.rng = rng
        self.used = set()
        self.counter = 0
        self.style = prefix_style
        self.number = rng.choice([0, 1, 1, 1, 1000, rng.randrange(1 << 31)])

    def fresh(self, kind):
        rng = self.rng
        while True:
            self.counter += 1
            n = self.counter
            r = rng.random()
            if self.style == "numbered":
                # As in competition files: every name a number, mostly in
                # order of creation, sometimes after a gap, far out, or at an
                # edge of the numbered names.
                if r < 0.04:
                    name = rng.choice(EDGE_NUMERALS)
                elif r < 0.08:
                    name = str(rng.randrange(1 << 31))
                else:
                    if r < 0.12:
                        self.number += rng.choice([2, 10, 1000, 70000, 1 << 20])
                    name = str(self.number)
                    self.number += 1
            elif self.style == "collide":
                # Names of "Az" and "BY" pairs share one multiply-by-33 hash;
                # they load a weak table's chains.
                bits = rng.getrandbits(12)
                name = "".join("Az" if bits >> k & 1 else "BY" for k in range(12))
            elif r < 0.35:
                name = f"{kind}{n}"
            elif r < 0.47:
                name = str(n)  # numbers are names too
            elif r < 0.5:
                name = rng.choice(EDGE_NUMERALS)
            elif r < 0.6:
                name = rng.choice(["andy", "oracle", "iter", "exists", "forall", "free", "xorg",
                                   "outputs", "Or", "AND"]) + str(n)
            elif r < 0.7:
                name = "".join(rng.choice(IDENT_BYTES) for _ in range(rng.randint(1, 4)))
            elif r < 0.78:
                name = kind + "_" * rng.randint(1, 3) + str(n) + "".join(rng.choice("!?") for _ in range(2))
            elif r < 0.8:
                # Long names cross the scanner's buffer more often.
                name = kind + str(n) + "".join(rng.choice(IDENT_BYTES) for _ in range(rng.randint(20, 400)))
            elif r < 0.9 and self.used:
                # Differs from a name in use by case only.
                base = rng.choice(sorted(self.used))
                name = base.swapcase()
            else:
                name = f"{kind.upper()}{n}"
            if name and not is_keyword(name) and name not in self.used:
                self.used.add(name)
                return name


def mixed_case(rng, word, p):
    if rng.random() >= p:
        return word
    return "".join(c.upper() if rng.random() < 0.5 else c for c in word)


class Writer:
    """Turns the formula into text with random but legal layout."""

    def __init__(self, rng):
        self.rng = rng
        self.case_p = rng.choice([0.0, 0.0, 0.3, 1.0])
        self.blank_p = rng.choice([0.0, 0.1, 0.4])
        self.comment_p = rng.choice([0.0, 0.0, 0.1, 0.3])
        self.plus_p = rng.choice([0.0, 0.1])
        self.lead_comma_p = rng.choice([0.0, 0.0, 0.1])

    def sp(self):
        rng = self.rng
        if rng.random() >= self.blank_p:
            return ""
        return "".join(rng.choice(" \t") for _ in range(rng.randint(1, 3)))

    def kw(self, word):
        return mixed_case(self.rng, word, self.case_p)

    def lit(self, name, neg):
        sign = "-" if neg else ("+" if self.rng.random() < self.plus_p else "")
        if sign:
            return sign + self.sp() + name
        return name

    def items(self, parts, lead_comma=True):
        text = ("," + self.sp()).join(parts)
        # Only and, or and name lists may start with a comma.
        if lead_comma and parts and self.rng.random() < self.lead_comma_p:
            text = "," + self.sp() + text
        return self.sp() + text + self.sp()

    def eol(self):
        rng = self.rng
        text = self.sp() + "\n"
        while rng.random() < self.comment_p:
            text += rng.choice(["#", "# comment", "#QCIR-G14", "#x = and(", "#\t#"]) + "\n"
        while rng.random() < self.blank_p * 0.5:
            text += self.sp() + "\n"
        return text


def random_formula(rng):
    """Text of a valid formula: every name declared or defined once, no cycle."""
    r = rng.random()
    style = "collide" if r < 0.02 else "numbered" if r < 0.37 else "mixed"
    names = Names(rng, style)
    w = Writer(rng)

    shape = rng.random()
    if shape < 0.5:
        nvars, ngates = rng.randint(0, 8), rng.randint(0, 12)
    elif shape < 0.85:
        nvars, ngates = rng.randint(1, 30), rng.randint(10, 60)
    else:
        nvars, ngates = rng.randint(1, 20), rng.randint(100, 1500)  # deep-ish chains
    chain = shape >= 0.85 or rng.random() < 0.2
    qgates = rng.random() < 0.25

    variables = [names.fresh("x") for _ in range(nvars)]
    # The prefix: an optional free block, then blocks, some empty.
    blocks = []
    rest = list(variables)
    rng.shuffle(rest)
    if rng.random() < 0.25:
        k = rng.randint(0, len(rest))
        blocks.append(("free", rest[:k]))
        rest = rest[k:]
    nblocks = rng.randint(0, 5)
    for b in range(nblocks):
        k = len(rest) if b == nblocks - 1 else rng.randint(0, len(rest))
        if rng.random() < 0.15:
            k = 0
        blocks.append((rng.choice(["exists", "forall"]), rest[:k]))
        rest = rest[k:]
    # Names left over are used but never declared: they stay valid only as
    # long as nothing reaches them, so they go to no gate; drop them.
    declared = [v for _, vs in blocks for v in vs]

    gate_names = [names.fresh("g") for _ in range(ngates)]
    # Gate k takes its inputs from variables and from gates after it, so gate
    # 0 is the top and there is no cycle. Bound variables of a quantified
    # gate are fresh names that the gates after it may use.
    scope = list(declared)
    defs = [None] * ngates
    for k in range(ngates):
        below = gate_names[k + 1:]
        pool_size = len(below)

        def operand():
            if chain and k + 1 < ngates and rng.random() < 0.5:
                return gate_names[k + 1]
            choices = len(scope) + pool_size
            if choices == 0:
                return None
            j = rng.randrange(choices)
            if j < len(scope):
                return scope[j]
            # Favour near gates so that chains get deep.
            if rng.random() < 0.5:
                return below[min(pool_size - 1, int(rng.expovariate(0.5)))]
            return below[j - len(scope)]

        r = rng.random()
        if qgates and r < 0.12:
            bound = [names.fresh("b") for _ in range(rng.randint(0, 3))]
            scope.extend(bound)
            body = operand()
            if body is None:
                body = bound[0] if bound else None
            if body is None:
                defs[k] = ("and", [])
            else:
                defs[k] = (rng.choice(["exists", "forall"]), bound, (body, rng.random() < 0.3))
            continue
        if r < 0.5:
            kind, arity = rng.choice(["and", "or"]), rng.choice([0, 1, 2, 2, 3, 4, 5])
        elif r < 0.75:
            kind, arity = "xor", 2
        else:
            kind, arity = "ite", 3
        ops = []
        for _ in range(arity):
            o = operand()
            if o is None:
                break
            ops.append((o, rng.random() < 0.4))
        if len(ops) < arity:
            kind = rng.choice(["and", "or"])
        defs[k] = (kind, ops)

    # Output: the top gate, another gate, or a variable; any sign.
    r = rng.random()
    if ngates and r < 0.8:
        out = gate_names[0]
    elif ngates and r < 0.9:
        out = rng.choice(gate_names)
    elif declared:
        out = rng.choice(declared)
    elif ngates:
        out = gate_names[0]
    else:
        out = names.fresh("o")  # undefined on purpose: nothing else to name
    out_neg = rng.random() < 0.4

    text = "#QCIR-G14"
    r = rng.random()
    if r < 0.3:
        text += w.sp() + " " + str(rng.choice([0, 1, 7, nvars + ngates, 123456]))
    elif r < 0.35:
        text += " " + rng.choice(["-7", "+3", "-0", "00012"])
    text += w.eol()
    for kind, vs in blocks:
        text += w.kw(kind) + w.sp() + "(" + w.items(vs) + ")" + w.eol()
    text += w.kw("output") + w.sp() + "(" + w.sp() + w.lit(out, out_neg) + w.sp() + ")" + w.eol()

    order = list(range(ngates))
    r = rng.random()
    if r < 0.35:
        order.reverse()  # each gate after the gates it uses
    elif r < 0.7:
        rng.shuffle(order)  # forward references
    # A bound variable read before its quantified gate's line would be taken
    # for a gate: those lines go first, in generation order.
    order = [k for k in range(ngates) if defs[k][0] in ("exists", "forall")] + \
            [k for k in order if defs[k][0] not in ("exists", "forall")]
    for k in order:
        d = defs[k]
        line = gate_names[k] + w.sp() + "=" + w.sp() + w.kw(d[0]) + w.sp() + "("
        if d[0] in ("exists", "forall"):
            body, neg = d[2]
            line += w.items(d[1]) + ";" + w.sp() + w.lit(body, neg) + w.sp()
        else:
            line += w.items([w.lit(n, neg) for n, neg in d[1]], d[0] in ("and", "or"))
        text += line + ")" + w.eol()
    return text.encode("latin-1")


TOKEN = re.compile(rb"[A-Za-z0-9_!?]+|[ \t]+|\n|.", re.S)
IDENT = re.compile(rb"[A-Za-z0-9_!?]+")


def mutate(rng, data):
    kind = rng.choice(["del_byte", "dup_byte", "rep_byte", "ins_bad", "del_tok", "dup_tok", "rep_tok",
                       "swap_lines", "dup_line", "del_line", "rename", "rename", "rename_lhs",
                       "cycle", "truncate", "header", "crlf", "keyword_name", "no_newline", "renumber"])
    n = len(data)
    if kind == "del_byte" and n:
        i = rng.randrange(n)
        return data[:i] + data[i + 1:]
    if kind == "dup_byte" and n:
        i = rng.randrange(n)
        return data[:i + 1] + data[i:]
    if kind == "rep_byte" and n:
        i = rng.randrange(n)
        return data[:i] + rng.choice(BAD_BYTES + [bytes([rng.randrange(256)])]) + data[i + 1:]
    if kind == "ins_bad":
        i = rng.randrange(n + 1)
        return data[:i] + rng.choice(BAD_BYTES) + data[i:]
    if kind == "truncate" and n:
        return data[:rng.randrange(n)]
    if kind == "crlf":
        return data.replace(b"\n", b"\r\n")
    if kind == "no_newline":
        return data.rstrip(b"\n")
    if kind == "header":
        rest = data.split(b"\n", 1)[1] if b"\n" in data else b""
        head = rng.choice([b"", b"#QCIR-G1", b"#qcir-g14", b"#QCIR-G14 99999999999999999999",
                           b"#QCIR-G14 -", b"#QCIR-G14 1 2", b"#QCIR-G14x", b"#QCIR-G14 +",
                           b"#QCIR-G14 -99999999999999999999", b" #QCIR-G14", b"#QCIR-G14 12a"])
        return head + b"\n" + rest if rng.random() < 0.8 else head + rest
    toks = TOKEN.findall(data)
    if kind in ("del_tok", "dup_tok", "rep_tok") and toks:
        i = rng.randrange(len(toks))
        if kind == "del_tok":
            del toks[i]
        elif kind == "dup_tok":
            toks.insert(i, toks[i])
        else:
            toks[i] = rng.choice([b"(", b")", b",", b";", b"=", b"-", b"+", b"--", b"and", b"OR",
                                  b"xor", b"ite", b"exists", b"forall", b"free", b"output", b"\n",
                                  b"", b"zz", b"#"])
        return b"".join(toks)
    lines = data.split(b"\n")
    if kind in ("swap_lines", "dup_line", "del_line") and len(lines) > 1:
        i, j = rng.randrange(len(lines)), rng.randrange(len(lines))
        if kind == "swap_lines":
            lines[i], lines[j] = lines[j], lines[i]
        elif kind == "dup_line":
            lines.insert(j, lines[i])
        else:
            del lines[i]
        return b"\n".join(lines)
    gate_lines = [k for k, l in enumerate(lines) if re.match(rb"[ \t]*[A-Za-z0-9_!?]+[ \t]*=", l)]
    names = sorted(set(IDENT.findall(data)) - {k.encode() for k in KEYWORDS} - {b"QCIR", b"G14"},
                   key=lambda s: (len(s), s))
    names = [s for s in names if not is_keyword(s.decode("latin-1"))]
    if kind == "rename" and names:
        # One occurrence of a name becomes another name or a new one: an
        # undefined gate, a cycle, a redefinition or a variable as a gate.
        spans = [m.span() for m in IDENT.finditer(data) if m.group() in names]
        a, b = rng.choice(spans)
        new = rng.choice(names) if rng.random() < 0.8 else b"undef" + str(rng.randrange(100)).encode()
        return data[:a] + new + data[b:]
    if kind == "renumber" and names:
        # A name becomes a numeral at the edge of the numbered names, at one
        # place or at every place: "0", "00", 2^31 - 1, 2^31, ...
        new = rng.choice(EDGE_NUMERALS).encode()
        if rng.random() < 0.5:
            old = rng.choice(names)
            return IDENT.sub(lambda m: new if m.group() == old else m.group(), data)
        spans = [m.span() for m in IDENT.finditer(data) if m.group() in names]
        a, b = rng.choice(spans)
        return data[:a] + new + data[b:]
    if kind == "rename_lhs" and gate_lines and names:
        k = rng.choice(gate_lines)
        lhs, rest = lines[k].split(b"=", 1)
        lines[k] = rng.choice(names) + b" =" + rest
        return b"\n".join(lines)
    if kind == "cycle" and len(gate_lines) > 1:
        # A gate takes as input a gate defined in another line: with the
        # generator's order that is often one that uses it.
        k, j = rng.sample(gate_lines, 2)
        target = lines[j].split(b"=", 1)[0].strip()
        line = lines[k]
        m = list(IDENT.finditer(line, line.index(b"(") + 1 if b"(" in line else len(line)))
        if m:
            s = rng.choice(m)
            lines[k] = line[:s.start()] + target + line[s.end():]
        else:
            lines[k] = line.replace(b"()", b"(" + target + b")")
        return b"\n".join(lines)
    if kind == "keyword_name" and gate_lines:
        k = rng.choice(gate_lines)
        lhs, rest = lines[k].split(b"=", 1)
        lines[k] = rng.choice([b"and", b"Exists", b"OUTPUT", b"free", b"ite"]) + b" =" + rest
        return b"\n".join(lines)
    # The mutation did not apply to this input: a bad byte instead.
    i = rng.randrange(n + 1)
    return data[:i] + rng.choice(BAD_BYTES) + data[i:]


def make_case(seed, i):
    rng = random.Random(f"qcirfmt-diff-{seed}-{i}")
    r = rng.random()
    if r < 0.01:
        # Raw random bytes, sometimes behind a good header.
        data = bytes(rng.randrange(256) for _ in range(rng.randint(0, 200)))
        if rng.random() < 0.5:
            data = b"#QCIR-G14\n" + data
    else:
        data = random_formula(rng)
        if r >= 0.45:  # a bit over half the cases are mutated
            for _ in range(rng.choice([1, 1, 1, 2, 3])):
                data = mutate(rng, data)
    gz = rng.random() < 0.12
    if gz:
        data = gzip_case(rng, data)
    return data, gz


def gzip_member(rng, data):
    if rng.random() < 0.2:
        # With a file name and a comment in the header.
        return gzip.compress(data, mtime=0)[:3] + b"\x18" + gzip.compress(data, mtime=0)[4:10] + \
            b"name.qcir\0a comment\0" + gzip.compress(data, mtime=0)[10:]
    return gzip.compress(data, compresslevel=rng.choice([1, 6, 9]), mtime=0)


def gzip_case(rng, data):
    """The data gzip-compressed, whole or damaged in one of the ways that real
    files are: several members, truncated, corrupt, junk after the end."""
    if rng.random() < 0.4 and b"\n" in data:
        # Comment lines after the first line make the file span many reads.
        head, rest = data.split(b"\n", 1)
        lines = []
        for _ in range(rng.randint(10, 400)):
            lines.append(b"#" + bytes(rng.choice(b"abc xyz") for _ in range(rng.randint(0, 2000))))
        data = head + b"\n" + b"\n".join(lines) + b"\n" + rest
    kind = rng.choice(["whole", "whole", "members", "truncate", "corrupt", "junk", "empty"])
    if kind == "members":
        cut = rng.randrange(len(data) + 1)
        return gzip_member(rng, data[:cut]) + gzip_member(rng, data[cut:])
    if kind == "empty":
        return gzip_member(rng, b"") + (gzip_member(rng, data) if rng.random() < 0.5 else b"")
    packed = gzip_member(rng, data)
    if kind == "truncate":
        return packed[:rng.randrange(len(packed))]
    if kind == "corrupt":
        # One byte changed: in the compressed body, or in the trailer's
        # checksum or length.
        i = rng.randrange(10, len(packed)) if rng.random() < 0.7 else len(packed) - rng.randint(1, 8)
        return packed[:i] + bytes([packed[i] ^ rng.randint(1, 255)]) + packed[i + 1:]
    if kind == "junk":
        return packed + rng.choice([b"\0\0\0\0", b"garbage", b"\x1f", b"\x1f\x8b", b"\n", bytes(range(256))])
    return packed


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=3000)
    ap.add_argument("--first", type=int, default=0)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for i in range(args.first, args.first + args.count):
        data, gz = make_case(args.seed, i)
        name = f"gen-{i:05d}.qcir" + (".gz" if gz else "")
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()

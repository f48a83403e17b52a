#!/usr/bin/env python3
"""Writes examples/sample/: the friend-data cache of one made-up subject, so that the
program can be tried without any network.

A few hundred invented users read each other: how many users one reads is heavy-tailed,
and whom they read leans towards a few popular journals. The cache holds the subject's
document and those of its friends, each shaped like the service's answer (a "#" comment
line, the ">" lines of the users the owner reads, then the "<" lines of the users who read
the owner), with CR LF line ends, as the program stores them. Same seed, same files.

Usage: make_sample.py [output directory]
"""

import os
import random
import sys

SEED = 20240521
SUBJECT = "quillfeather"
USERS = 360
FRIENDS = 40

ONSETS = ["b", "br", "c", "ch", "d", "f", "g", "gl", "h", "j", "k", "l", "m", "n", "p",
          "qu", "r", "s", "sh", "st", "t", "th", "v", "w", "z"]
VOWELS = ["a", "e", "i", "o", "u", "ai", "ea", "oo", "y"]
CODAS = ["", "", "n", "r", "l", "s", "th", "x", "nd", "rk"]


def invent_names(rng, count):
    names = set()
    while len(names) < count:
        name = "".join(rng.choice(ONSETS) + rng.choice(VOWELS) + rng.choice(CODAS)
                       for _ in range(rng.choice([2, 2, 3])))
        style = rng.random()
        if style < 0.15:
            name += "_" + rng.choice(["writes", "notes", "ink", "days", "lj"])
        elif style < 0.25:
            name += str(rng.randrange(1, 100))
        if 3 <= len(name) <= 15:
            names.add(name)
    return sorted(names)


def build_circle(rng):
    users = invent_names(rng, USERS)
    # Popularity falls off like a power law, so a few journals are read by many.
    weights = [1.0 / (rank + 1) ** 0.9 for rank in range(len(users))]
    order = users[:]
    rng.shuffle(order)
    popularity = dict(zip(order, weights))
    reads = {}
    for user in users:
        wanted = min(120, int(rng.paretovariate(1.5) * 8))
        chosen = set()
        while len(chosen) < wanted:
            other = rng.choices(order, weights=[popularity[u] for u in order])[0]
            if other != user:
                chosen.add(other)
        reads[user] = chosen
    friends = set(rng.sample(users, FRIENDS))
    reads[SUBJECT] = friends
    return reads


def document(user, reads):
    read_by = sorted(other for other, listed in reads.items() if user in listed)
    lines = ["# Note: synthetic friend data, made up for the kinreaders sample"]
    lines += ["> " + name for name in sorted(reads.get(user, ()))]
    lines += ["< " + name for name in read_by]
    return "".join(line + "\r\n" for line in lines).encode("ascii")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "sample")
    os.makedirs(out, exist_ok=True)
    for name in os.listdir(out):
        if name.startswith("friends_") and name.endswith(".txt"):
            os.remove(os.path.join(out, name))
    rng = random.Random(SEED)
    reads = build_circle(rng)
    for user in [SUBJECT] + sorted(reads[SUBJECT]):
        with open(os.path.join(out, "friends_%s.txt" % user), "wb") as f:
            f.write(document(user, reads))


if __name__ == "__main__":
    main()

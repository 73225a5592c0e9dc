#!/usr/bin/env python3
"""Known answers of the list stream's cipher, computed independently of the engine's code.

Keying with key k of n bytes: cards = 0..255; pos = 0; sum = 0; for i from 255 down to 0:
j = key_random(i); swap cards[i], cards[j]. Then rotor = cards[1], ratchet = cards[3],
avalanche = cards[5], last_plain = cards[7], last_cipher = cards[sum].
key_random(limit): 0 for limit 0; else mask = smallest 2^m - 1 >= limit; repeat:
sum = (cards[sum] + k[pos]) mod 256; pos += 1; when pos reaches n: pos = 0, sum = (sum + n) mod 256;
u = mask & sum; after more than 11 rounds u = u mod limit; until u <= limit.
A byte (sums mod 256): ratchet += cards[rotor]; rotor += 1; t = cards[last_cipher];
cards[last_cipher] = cards[ratchet]; cards[ratchet] = cards[last_plain];
cards[last_plain] = cards[rotor]; cards[rotor] = t; avalanche += cards[t];
k = cards[cards[avalanche] + cards[rotor]] xor cards[cards[cards[last_plain] + cards[ratchet] + cards[last_cipher]]];
cipher = plain xor k; then last_plain = plain, last_cipher = cipher.

Prints for each key: the key, the 64 plain bytes and the 64 cipher bytes, in hex, one line each.
With --check FILE it compares its output with FILE and exits 1 on a difference.
"""
import sys

KEYS = [bytes(range(1, 9)), b"gT4qZp!x", bytes([0xFF, 0x00, 0x80, 0x7F, 0x10, 0x20, 0x30, 0x40])]


class Cipher:
    def __init__(self, key):
        self.cards = list(range(256))
        self.pos = 0
        self.sum = 0
        for i in range(255, -1, -1):
            j = self.key_random(i, key)
            self.cards[i], self.cards[j] = self.cards[j], self.cards[i]
        c = self.cards
        self.rotor, self.ratchet, self.avalanche = c[1], c[3], c[5]
        self.last_plain, self.last_cipher = c[7], c[self.sum]

    def key_random(self, limit, key):
        if limit == 0:
            return 0
        mask = 1
        while mask < limit:
            mask = (mask << 1) | 1
        rounds = 0
        while True:
            self.sum = (self.cards[self.sum] + key[self.pos]) % 256
            self.pos += 1
            if self.pos >= len(key):
                self.pos = 0
                self.sum = (self.sum + len(key)) % 256
            u = mask & self.sum
            rounds += 1
            if rounds > 11:
                u %= limit
            if u <= limit:
                return u

    def encrypt(self, plain):
        c = self.cards
        self.ratchet = (self.ratchet + c[self.rotor]) % 256
        self.rotor = (self.rotor + 1) % 256
        t = c[self.last_cipher]
        c[self.last_cipher] = c[self.ratchet]
        c[self.ratchet] = c[self.last_plain]
        c[self.last_plain] = c[self.rotor]
        c[self.rotor] = t
        self.avalanche = (self.avalanche + c[t]) % 256
        k = c[(c[self.avalanche] + c[self.rotor]) % 256] ^ \
            c[c[(c[self.last_plain] + c[self.ratchet] + c[self.last_cipher]) % 256]]
        out = plain ^ k
        self.last_plain, self.last_cipher = plain, out
        return out


def lines():
    for number, key in enumerate(KEYS):
        plain = bytes((i * 37 + number * 11 + 5) % 256 for i in range(64))
        cipher = Cipher(key)
        out = bytes(cipher.encrypt(b) for b in plain)
        yield key.hex()
        yield plain.hex()
        yield out.hex()


def main(argv):
    produced = "\n".join(lines()) + "\n"
    if len(argv) == 3 and argv[1] == "--check":
        with open(argv[2], encoding="ascii") as stored:
            if stored.read() != produced:
                print("cipher vectors differ from " + argv[2], file=sys.stderr)
                return 1
        return 0
    sys.stdout.write(produced)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

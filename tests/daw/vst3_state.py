"""Reads and writes the plug-in state that Ardour keeps for a VST3 plug-in.

Ardour stores it in the session file as base64 of a VST3 preset: "VST3", a
version, the class id, the offset of a chunk list, the chunks, and the list
("List", a count, then id, offset and size of each chunk). The component's
chunk ("Comp") is what the plug-in's wrapper wrote: Kestrin's own tree, then
the wrapper's trailer (an int64 zero, its private tree, that tree's int64
size and the text "JUCEPrivateData").
"""

import base64
import struct

TRAILER_MAGIC = b"JUCEPrivateData"


def read_preset(blob):
    if blob[:4] != b"VST3" or len(blob) < 48:
        raise ValueError("not a VST3 preset")
    class_id = blob[8:40]
    (list_offset,) = struct.unpack_from("<q", blob, 40)
    if blob[list_offset:list_offset + 4] != b"List":
        raise ValueError("no chunk list in the VST3 preset")
    (count,) = struct.unpack_from("<i", blob, list_offset + 4)
    chunks = []
    pos = list_offset + 8
    for _ in range(count):
        chunk_id = blob[pos:pos + 4]
        offset, size = struct.unpack_from("<qq", blob, pos + 4)
        chunks.append((chunk_id, blob[offset:offset + size]))
        pos += 20
    return class_id, chunks


def write_preset(class_id, chunks):
    body = b""
    entries = []
    for chunk_id, data in chunks:
        entries.append((chunk_id, 48 + len(body), len(data)))
        body += data
    out = b"VST3" + struct.pack("<i", 1) + class_id + struct.pack("<q", 48 + len(body)) + body
    out += b"List" + struct.pack("<i", len(entries))
    for chunk_id, offset, size in entries:
        out += chunk_id + struct.pack("<qq", offset, size)
    return out


def split_component_state(state):
    """Kestrin's own tree bytes and the wrapper's trailer."""
    if not state.endswith(TRAILER_MAGIC):
        raise ValueError("the component state has no wrapper trailer")
    (private_size,) = struct.unpack_from("<q", state, len(state) - len(TRAILER_MAGIC) - 8)
    own_end = len(state) - len(TRAILER_MAGIC) - 8 - private_size - 8
    if private_size < 0 or own_end < 0:
        raise ValueError("the wrapper trailer does not fit the component state")
    return state[:own_end], state[own_end:]


# The framework's binary tree form: type, properties (name and value), children.
def _compressed_int(value):
    magnitude = abs(value)
    raw = magnitude.to_bytes(4, "little").rstrip(b"\0")
    return bytes([len(raw) | (0x80 if value < 0 else 0)]) + raw


def _value(value):
    if isinstance(value, bool):
        return _compressed_int(1) + bytes([2 if value else 3])
    if isinstance(value, int):
        return _compressed_int(5) + b"\x01" + struct.pack("<i", value)
    if isinstance(value, float):
        return _compressed_int(9) + b"\x04" + struct.pack("<d", value)
    if isinstance(value, str):
        text = value.encode("utf-8") + b"\0"
        return _compressed_int(len(text) + 1) + b"\x05" + text
    if isinstance(value, (bytes, bytearray)):
        return _compressed_int(len(value) + 1) + b"\x08" + bytes(value)
    raise TypeError(type(value))


def write_tree(tree_type, properties):
    out = tree_type.encode("utf-8") + b"\0" + _compressed_int(len(properties))
    for name, value in properties:
        out += name.encode("utf-8") + b"\0" + _value(value)
    return out + _compressed_int(0)


class _Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def string(self):
        end = self.data.index(b"\0", self.pos)
        text = self.data[self.pos:end].decode("utf-8")
        self.pos = end + 1
        return text

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("tree ends early")
        part = self.data[self.pos:self.pos + n]
        self.pos += n
        return part

    def compressed_int(self):
        size_byte = self.take(1)[0]
        value = int.from_bytes(self.take(size_byte & 0x7F), "little")
        return -value if size_byte & 0x80 else value


def read_tree(data):
    """(type, {name: value}) of a tree without children."""
    r = _Reader(data)
    tree_type = r.string()
    properties = {}
    for _ in range(r.compressed_int()):
        name = r.string()
        size = r.compressed_int()
        marker = r.take(1)[0]
        payload = r.take(size - 1)
        if marker == 1:
            properties[name] = struct.unpack("<i", payload)[0]
        elif marker in (2, 3):
            properties[name] = marker == 2
        elif marker == 4:
            properties[name] = struct.unpack("<d", payload)[0]
        elif marker == 5:
            properties[name] = payload[:-1].decode("utf-8")
        elif marker == 8:
            properties[name] = payload
        else:
            properties[name] = ("marker", marker, payload)
    return tree_type, properties


def chunk_of(processor_element):
    chunk = processor_element.find("vst3/chunk")
    if chunk is None or not (chunk.text or "").strip():
        raise ValueError("the plug-in has no saved chunk")
    return chunk


def component_state(processor_element):
    _, chunks = read_preset(base64.b64decode(chunk_of(processor_element).text))
    for chunk_id, data in chunks:
        if chunk_id == b"Comp":
            return data
    raise ValueError("the saved chunk has no component state")


def replace_own_tree(processor_element, own_tree):
    """Puts Kestrin's tree in place of the saved one, keeping the wrapper's trailer."""
    chunk = chunk_of(processor_element)
    class_id, chunks = read_preset(base64.b64decode(chunk.text))
    replaced = []
    for chunk_id, data in chunks:
        if chunk_id == b"Comp":
            data = own_tree + split_component_state(data)[1]
        replaced.append((chunk_id, data))
    chunk.text = base64.b64encode(write_preset(class_id, replaced)).decode("ascii")

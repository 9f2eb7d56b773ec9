#!/usr/bin/python3
"""Independent reader of the event-log records (python3-protobuf).

Compiles rtc/util/logsdk/event_log.proto with protoc into a descriptor set and
works from that descriptor alone, sharing no code with the engine:

  event_log_decode.py schema
      checks the schema's field tables (envelope, key + 2 payload rule, one
      field-number space, explicit presence, packed repeated scalars).
  event_log_decode.py samples DIR
      writes DIR/<payload>.bin: one record per payload type with every field
      of the record set (every field of its common part and payload).
  event_log_decode.py compare DIR
      decodes DIR/<payload>.out (the engine's parse and re-serialisation of
      the .bin) and checks each equals its sample, field for field and byte
      for byte.
  event_log_decode.py records FILE
      decodes a file of records ("<event id> <hex>" per line) and prints one
      JSON object per record: event key, sequence number, payload name and
      payload fields.
"""
import json
import os
import subprocess
import sys
import tempfile

from google.protobuf import descriptor_pb2, descriptor_pool, json_format, message_factory

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
PROTO_DIR = os.path.join(ROOT, "rtc", "util", "logsdk")
SHARED_NUMBERS = {2, 788, 820, 828}
F = descriptor_pb2.FieldDescriptorProto


def load():
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "event_log.desc")
        subprocess.run(["protoc", "--proto_path=" + PROTO_DIR, "--descriptor_set_out=" + out,
                        "event_log.proto"], check=True)
        fds = descriptor_pb2.FileDescriptorSet()
        with open(out, "rb") as f:
            fds.ParseFromString(f.read())
    file_proto = fds.file[0]
    pool = descriptor_pool.DescriptorPool()
    pool.Add(file_proto)
    factory = message_factory.MessageFactory(pool)
    classes = {m.name: factory.GetPrototype(pool.FindMessageTypeByName(m.name))
               for m in file_proto.message_type}
    return file_proto, classes


def check_schema(file_proto):
    errors = []
    messages = {m.name: m for m in file_proto.message_type}
    if file_proto.package:
        errors.append("the schema declares a package")
    if len(messages) != 90:
        errors.append("%d message types, not 90" % len(messages))
    common = messages["Common"]
    keys = [e for e in common.enum_type if e.name == "EventKey"][0].value
    wrapper = messages["LogWrapper"]
    payloads = {f.number: f for f in wrapper.field
                if f.HasField("oneof_index") and not f.proto3_optional}
    if len(keys) != 70 or len(payloads) != 70:
        errors.append("%d event keys and %d payload fields" % (len(keys), len(payloads)))
    with_room = 0
    for key in keys:
        field = payloads.get(key.number + 2)
        words = key.name[len("COMMON_EVENTKEY_"):]
        if field is None:
            errors.append("no payload field for " + key.name)
            continue
        if field.name != words.lower():
            errors.append("payload %d is named %s" % (field.number, field.name))
        type_name = "".join(w.capitalize() for w in words.split("_")) + "Message"
        if field.type_name.lstrip(".") != type_name:
            errors.append("payload %d has type %s" % (field.number, field.type_name))
        payload = messages[field.type_name.lstrip(".")]
        if any(f.number == 2 and f.type_name == ".RoomInfo" for f in payload.field):
            with_room += 1
    if with_room != 30:
        errors.append("%d payloads carry room_info, not 30" % with_room)
    owners = {}
    for m in file_proto.message_type:
        for f in m.field:
            if m.name == "LogWrapper":
                continue
            if f.number == 1:
                errors.append("%s uses number 1" % m.name)
            if f.number in owners and f.number not in SHARED_NUMBERS:
                errors.append("number %d in %s and %s" % (f.number, owners[f.number], m.name))
            owners.setdefault(f.number, m.name)
            if f.label == F.LABEL_REPEATED:
                if f.options.HasField("packed") and not f.options.packed:
                    errors.append("%s.%s is not packed" % (m.name, f.name))
            elif not f.proto3_optional:
                errors.append("%s.%s has no presence" % (m.name, f.name))
            if f.type == F.TYPE_ENUM:
                enum_name = f.type_name.split(".")[-1]
                enum = [e for e in m.enum_type if e.name == enum_name]
                if not enum:
                    errors.append("%s.%s: enum not nested" % (m.name, f.name))
                    continue
                prefix = (m.name[:-7] if m.name.endswith("Message") else m.name).upper()
                prefix += "_" + f.name.upper().replace("_", "") + "_"
                if enum[0].value[0].number != 0:
                    errors.append("%s has no value 0" % enum_name)
                for v in enum[0].value:
                    if not v.name.startswith(prefix):
                        errors.append("%s lacks prefix %s" % (v.name, prefix))
    streams = messages["StreamsInfoMessage"]
    if len(streams.field) != 801:
        errors.append("StreamsInfoMessage has %d fields" % len(streams.field))
    return errors


def fill(msg, depth=0):
    for field in msg.DESCRIPTOR.fields:
        if field.containing_oneof is not None and not field.containing_oneof.name.startswith("_"):
            continue
        values = []
        if field.type == field.TYPE_MESSAGE:
            if depth > 3:
                continue
            if field.label == field.LABEL_REPEATED:
                for _ in range(2):
                    fill(getattr(msg, field.name).add(), depth + 1)
            else:
                fill(getattr(msg, field.name), depth + 1)
            continue
        if field.type == field.TYPE_STRING:
            values = [field.name + "-\u00e9", ""]
        elif field.type == field.TYPE_BYTES:
            values = [b"\x00\xff", b""]
        elif field.type == field.TYPE_BOOL:
            values = [True, False]
        elif field.type in (field.TYPE_INT32, field.TYPE_INT64):
            values = [-5, field.number]
        elif field.type in (field.TYPE_UINT32, field.TYPE_UINT64):
            values = [4000000000, 0]
        elif field.type in (field.TYPE_DOUBLE, field.TYPE_FLOAT):
            values = [0.25, -1.5]
        elif field.type == field.TYPE_ENUM:
            values = [field.enum_type.values[-1].number, 0]
        if field.label == field.LABEL_REPEATED:
            getattr(msg, field.name).extend(values)
        else:
            setattr(msg, field.name, values[0])


def samples(classes, directory):
    wrapper = classes["LogWrapper"]
    for field in wrapper.DESCRIPTOR.oneofs_by_name["payload"].fields:
        record = wrapper()
        fill(record.common)
        fill(getattr(record, field.name))
        with open(os.path.join(directory, field.name + ".bin"), "wb") as f:
            f.write(record.SerializeToString())


def compare(classes, directory):
    wrapper = classes["LogWrapper"]
    errors = []
    names = [f.name for f in wrapper.DESCRIPTOR.oneofs_by_name["payload"].fields]
    for name in names:
        with open(os.path.join(directory, name + ".bin"), "rb") as f:
            original = f.read()
        try:
            with open(os.path.join(directory, name + ".out"), "rb") as f:
                ours = f.read()
        except OSError:
            errors.append(name + ": no re-serialised record")
            continue
        a, b = wrapper(), wrapper()
        a.ParseFromString(original)
        b.ParseFromString(ours)
        if a != b:
            errors.append(name + ": decodes differently")
        if original != ours:
            errors.append(name + ": bytes differ")
        if b.WhichOneof("payload") != name:
            errors.append(name + ": payload case " + str(b.WhichOneof("payload")))
    return errors, len(names)


def records(classes, path):
    wrapper = classes["LogWrapper"]
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) != 2:
                continue
            record = wrapper()
            record.ParseFromString(bytes.fromhex(parts[1]))
            payload = record.WhichOneof("payload")
            fields = json_format.MessageToDict(getattr(record, payload),
                                               preserving_proto_field_name=True,
                                               use_integers_for_enums=True) if payload else {}
            print(json.dumps({"event_id": int(parts[0]),
                              "key": record.common.event_key,
                              "sequence": record.common.sequence_number,
                              "payload": payload,
                              "fields": fields}))


def main():
    file_proto, classes = load()
    mode = sys.argv[1] if len(sys.argv) > 1 else "schema"
    if mode == "schema":
        errors = check_schema(file_proto)
        for e in errors:
            print(e)
        print("schema: %d messages, %d problems" % (len(file_proto.message_type), len(errors)))
        return 1 if errors else 0
    if mode == "samples":
        samples(classes, sys.argv[2])
        return 0
    if mode == "compare":
        errors, count = compare(classes, sys.argv[2])
        for e in errors:
            print(e)
        print("compare: %d record types, %d problems" % (count, len(errors)))
        return 1 if errors else 0
    if mode == "records":
        records(classes, sys.argv[2])
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())

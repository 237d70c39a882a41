#!/usr/bin/env python3
"""The local web service's firmware options, served files, package maker
and one-time faults, each against a service started for the case."""
import functools
import http.client
import io
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "olvo_web_service.py")


class Service:
    """The service started with `args`; stopped when its standard input closes."""

    def __init__(self, *args):
        self.process = subprocess.Popen([sys.executable, SCRIPT, *args], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError(self.process.stderr.read().decode())
        self.port = int(line)

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=20)
        self.process.stdout.close()
        self.process.stderr.close()

    def request(self, method, path, body=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=20)
        try:
            connection.request(method, path, body=body)
            reply = connection.getresponse()
            return reply.status, dict(reply.getheaders()), reply.read()
        finally:
            connection.close()

    def firmware_list(self):
        status, _, body = self.request("GET", "/common/support/firmware/downloadUrlList.do?prd_mdl_name=QX-T700FW")
        assert status == 200, status
        text = body.decode("utf-8")
        version = re.search(r"<FWVERSION>(.*)</FWVERSION>", text).group(1)
        url = re.search(r"<DOWNLOADURL>(.*)</DOWNLOADURL>", text).group(1)
        return version, url


def xor(data):
    return functools.reduce(lambda a, b: a ^ b, data, 0)


class ServiceCase(unittest.TestCase):
    def start(self, *args):
        service = Service(*args)
        self.addCleanup(service.close)
        return service

    def folder(self):
        folder = tempfile.TemporaryDirectory(prefix="olvo-web-test-")
        self.addCleanup(folder.cleanup)
        return folder.name


class FirmwareListTest(ServiceCase):
    def test_version_and_address_come_from_the_start_options(self):
        cases = [
            ((), "2.1.7", "/file/4096"),
            (("--firmware-version", "3.0.1", "--firmware-url", "{base}/files/T700_0200_AB00.tar"), "3.0.1",
             "/files/T700_0200_AB00.tar"),
            (("--firmware-url", "http://example.invalid/x.tar"), "2.1.7", None),
            (("--firmware-url", ""), "2.1.7", None),
        ]
        for args, version, path in cases:
            with self.subTest(args=args):
                service = self.start(*args)
                got_version, url = service.firmware_list()
                self.assertEqual(got_version, version)
                expected = "http://127.0.0.1:%d%s" % (service.port, path) if path else args[-1]
                self.assertEqual(url, expected)


    def test_a_held_list_is_answered_once_released(self):
        service = self.start("--hold-firmware-list")
        answers = []
        asking = threading.Thread(target=lambda: answers.append(service.firmware_list()))
        asking.start()
        deadline = time.monotonic() + 20
        while service.request("GET", "/firmware-list-state")[2] != b"1 0":
            self.assertLess(time.monotonic(), deadline, "the request never came")
            time.sleep(0.01)
        self.assertEqual(answers, [], "held until released")
        self.assertEqual(service.request("POST", "/firmware-list-release", b"")[0], 200)
        asking.join(timeout=20)
        self.assertEqual(answers, [("2.1.7", "http://127.0.0.1:%d/file/4096" % service.port)])
        self.assertEqual(service.request("GET", "/firmware-list-state")[2], b"0 1")
        # Released for good: a later request is answered at once.
        self.assertEqual(service.firmware_list()[0], "2.1.7")


class FilesTest(ServiceCase):
    def test_get_streams_the_file_and_head_gives_its_length_alone(self):
        files = self.folder()
        payload = bytes(range(256)) * 5000 + b"end"
        with open(os.path.join(files, "T700_0123_AB12.tar"), "wb") as f:
            f.write(payload)
        service = self.start("--files", files)
        status, headers, body = service.request("GET", "/files/T700_0123_AB12.tar")
        self.assertEqual((status, body), (200, payload))
        self.assertEqual(int(headers["Content-Length"]), len(payload))
        status, headers, body = service.request("HEAD", "/files/T700_0123_AB12.tar")
        self.assertEqual((status, body), (200, b""))
        self.assertEqual(int(headers["Content-Length"]), len(payload))

    def test_only_plain_names_of_the_folder_are_served(self):
        root = self.folder()
        files = os.path.join(root, "files")
        os.mkdir(files)
        with open(os.path.join(root, "secret"), "wb") as f:
            f.write(b"outside")
        service = self.start("--files", files)
        for path in ("/files/..%2Fsecret", "/files/%2E%2E", "/files/missing.tar", "/files/a%00b"):
            with self.subTest(path=path):
                self.assertEqual(service.request("GET", path)[0], 404)


class PackageTest(ServiceCase):
    def test_the_package_holds_the_folders_files_and_its_name_carries_their_xor(self):
        source = self.folder()
        os.mkdir(os.path.join(source, "sub"))
        contents = {"a.bin": bytes(range(256)) * 40 + b"\x01", "sub/b.txt": b"firmware part two\n",
                    "z.img": os.urandom(70000)}
        for name, data in contents.items():
            with open(os.path.join(source, name), "wb") as f:
                f.write(data)
        service = self.start("--package", source)
        _, url = service.firmware_list()
        match = re.fullmatch(r"http://127\.0\.0\.1:%d/files/(T700_0123_AB([0-9A-F]{2})\.tar)" % service.port, url)
        self.assertIsNotNone(match, url)
        status, headers, body = service.request("GET", "/files/" + match.group(1))
        self.assertEqual(status, 200)
        self.assertEqual(int(match.group(2), 16), xor(body))
        with tarfile.open(fileobj=io.BytesIO(body)) as tar:
            self.assertEqual(sorted(tar.getnames()), sorted(contents))
            for name, data in contents.items():
                self.assertEqual(tar.extractfile(name).read(), data, name)

    def test_the_stem_and_an_own_files_folder_are_kept(self):
        source = self.folder()
        files = self.folder()
        with open(os.path.join(source, "fw.bin"), "wb") as f:
            f.write(b"\x55" * 3)
        service = self.start("--package", source, "--package-stem", "T700_0999_CD", "--files", files)
        _, url = service.firmware_list()
        name = url.rsplit("/", 1)[1]
        self.assertRegex(name, r"^T700_0999_CD[0-9A-F]{2}\.tar$")
        self.assertEqual(os.listdir(files), [name])


class FaultTest(ServiceCase):
    def setUp(self):
        self.files = self.folder()
        self.payload = os.urandom(300000)
        with open(os.path.join(self.files, "pkg.tar"), "wb") as f:
            f.write(self.payload)

    def get_raw(self, service, path):
        """The status and the body bytes that came before the connection ended."""
        connection = http.client.HTTPConnection("127.0.0.1", service.port, timeout=20)
        try:
            connection.request("GET", path)
            reply = connection.getresponse()
            received = b""
            try:
                while True:
                    piece = reply.read(4096)
                    if not piece:
                        break
                    received += piece
            except (http.client.IncompleteRead, ConnectionResetError) as error:
                received += getattr(error, "partial", b"")
                return reply.status, received, True
            return reply.status, received, len(received) < int(reply.getheader("Content-Length"))
        finally:
            connection.close()

    def test_a_reset_cuts_the_next_download_only(self):
        service = self.start("--files", self.files)
        status, _, _ = service.request("POST", "/file-faults", b"pkg.tar reset 100000\n")
        self.assertEqual(status, 200)
        status, received, cut = self.get_raw(service, "/files/pkg.tar")
        self.assertEqual(status, 200)
        self.assertTrue(cut)
        self.assertLessEqual(len(received), 100000)
        self.assertEqual(received, self.payload[:len(received)])
        self.assertEqual(self.get_raw(service, "/files/pkg.tar"), (200, self.payload, False))

    def test_a_status_answers_the_next_download_only_and_head_leaves_it_waiting(self):
        for args, post in (((), b"pkg.tar status 503\n"), (("--fault", "pkg.tar:status:503"), None)):
            with self.subTest(args=args):
                service = self.start("--files", self.files, *args)
                if post:
                    service.request("POST", "/file-faults", post)
                self.assertEqual(service.request("HEAD", "/files/pkg.tar")[0], 200)
                self.assertEqual(service.request("GET", "/files/pkg.tar")[0], 503)
                self.assertEqual(service.request("GET", "/files/pkg.tar")[:3:2], (200, self.payload))

    def test_a_trickle_sends_the_rest_a_byte_at_a_time_for_the_next_download_only(self):
        service = self.start("--files", self.files, "--fault", "pkg.tar:trickle:%d" % (len(self.payload) - 3))
        started = time.monotonic()
        status, received, cut = self.get_raw(service, "/files/pkg.tar")
        self.assertEqual((status, received, cut), (200, self.payload, False))
        # Three bytes, each half a second after the one before.
        self.assertGreaterEqual(time.monotonic() - started, 1.5)
        self.assertEqual(self.get_raw(service, "/files/pkg.tar"), (200, self.payload, False))

    def test_a_fault_line_that_means_nothing_is_refused(self):
        service = self.start("--files", self.files)
        for line in (b"pkg.tar explode 3\n", b"pkg.tar reset\n", b"pkg.tar status x\n"):
            with self.subTest(line=line):
                self.assertEqual(service.request("POST", "/file-faults", line)[0], 400)
        self.assertEqual(service.request("GET", "/files/pkg.tar")[:3:2], (200, self.payload))


    def test_a_stall_that_drips_keeps_sending_and_never_completes(self):
        service = self.start()
        status, received, cut = self.get_raw(service, "/stall/1000?after=100&seconds=1&drip=0.05")
        self.assertEqual(status, 200)
        self.assertTrue(cut)
        self.assertGreater(len(received), 100)
        self.assertLess(len(received), 1000)
        self.assertEqual(received, bytes(i % 251 for i in range(len(received))))


if __name__ == "__main__":
    unittest.main()

"""DLLs planted beside a copy of a Windows program, as a Downloads folder may hold them
next to the program unpacked there: each is named like a system DLL that the program, or
a system DLL it uses, could bring in, and leaves "planted-<name>-loaded" in the working
directory when it is loaded. Under Wine, WINEDLLOVERRIDES="<names>=n,b" has Wine look for
those DLLs beside the program first, as Windows does for every DLL outside its KnownDLLs;
Wine resolves forwarded functions its own way, so what Windows' loader would bring in
through a forwarder is shown on Windows only."""

import os
import shutil
import subprocess
import tempfile

import harness

NAMES = ("crypt32", "bcrypt", "cryptsp", "cryptbase", "rsaenh", "secur32")
DIRECTORY = os.environ.get("KINREADERS_E2E_PLANTED_LIBRARIES", "")
NATIVE_FIRST = ",".join(NAMES) + "=n,b"


def unpack_beside_planted_libraries(test, program):
    """Copies `program` into a new folder that holds every planted DLL; returns the copy.
    The folder goes when `test` ends."""
    folder = tempfile.mkdtemp(prefix="kinreaders-unpacked-")
    test.addCleanup(shutil.rmtree, folder, ignore_errors=True)
    copy = os.path.join(folder, os.path.basename(program))
    shutil.copy(program, copy)
    for name in NAMES:
        shutil.copy(os.path.join(DIRECTORY, name + ".dll"), folder)
    return copy


def run_with_overrides(test, args, program, overrides=NATIVE_FIRST):
    """Runs `program` with `args` in the test's working directory under Wine's
    `overrides`."""
    env = harness.clean_env()
    env["WINEDLLOVERRIDES"] = overrides
    proc = subprocess.run(test.command(args, program), cwd=test.dir, env=env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)
    return harness.Run(proc.stdout, proc.stderr, proc.returncode)


def loaded(test):
    """The planted DLLs whose marker is in the test's working directory."""
    return [name for name in NAMES if os.path.exists(test.path("planted-%s-loaded" % name))]


def empty_working_directory(test):
    for name in test.files():
        os.remove(test.path(name))


def expect_none_loaded_without_a_peer(test, program):
    """Runs `program` and its copy beside the planted DLLs for --version and for a run that
    ends at the connection, nothing listening on its port: the copy answers as the
    program does, and no planted DLL is loaded."""
    version = test.run_program("--version")
    test.assertEqual(0, version.status)
    copy = unpack_beside_planted_libraries(test, program)
    for args in (["--version"], ["me"]):
        with test.subTest(args=args):
            empty_working_directory(test)
            run = run_with_overrides(test, args, copy)
            test.assertEqual([], loaded(test))
            if args == ["me"]:
                # The detail is the system's own text.
                test.assertEqual((b"", 1), (run.stdout, run.status))
                test.assertTrue(
                    run.stderr.startswith(test.failure_line(b"connect: failed (")[:-1]),
                    run.stderr)
            else:
                test.expect(run, version.stdout)
            test.assertEqual([], test.files())


def expect_dll_search_limited_at_start(test, program):
    """Runs `program` for --version with Wine tracing every call between DLLs, and checks
    that the program has every DLL loaded after its start looked for in the system folder
    only (SetDefaultDllDirectories with LOAD_LIBRARY_SEARCH_SYSTEM32), and that the call
    succeeds. Wine's own DLLs load nothing by name in these runs, so a planted DLL cannot
    show the call's effect; the trace shows that it is made."""
    env = harness.clean_env()
    env["WINEDEBUG"] = "+relay"
    call = b"Call KERNEL32.SetDefaultDllDirectories(00000800)"
    success = b"Ret  KERNEL32.SetDefaultDllDirectories() retval=00000001"
    seen = []
    # The trace runs to tens of megabytes: it is read line by line, never kept.
    with subprocess.Popen(test.command(["--version"], program), cwd=test.dir, env=env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE) as proc:
        for line in proc.stderr:
            for wanted in (call, success):
                if wanted in line and wanted not in seen:
                    seen.append(wanted)
        status = proc.wait(timeout=60)
    test.assertEqual((0, [call, success]), (status, seen))

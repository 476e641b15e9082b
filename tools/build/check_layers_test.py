#!/usr/bin/env python3
"""The include check itself, on small trees made for each case: what it must refuse, what it
must let through, and that it needs the source tree."""

import pathlib
import subprocess
import sys
import tempfile

SCRIPT = pathlib.Path(__file__).with_name("check_layers.py")

# (including file, its include line, whether the check refuses it)
CASES = [
    ("platform/win32/kernel/files.cpp", '#include "platform/base/text.h"', False),
    ("platform/win32/kernel/files.cpp", '#include "platform/win32/user/window.h"', True),
    ("platform/win32/kernel/files.cpp", '#include "platform/win32/gdi/gdi.h"', True),
    ("platform/win32/gdi/gdi.cpp", '#include "platform/win32/kernel/files.h"', False),
    ("platform/win32/gdi/gdi.cpp", '#include "platform/win32/gdi/gdi_table.h"', False),
    ("platform/win32/user/window.cpp", '#include "platform/win32/backend/backend.h"', False),
    ("platform/win32/user/window.cpp", '#include "platform/win32/backend/headless/headless.h"', True),
    ("platform/win32/user/window.cpp", "#include <gtk/gtk.h>", True),
    ("platform/win32/backend/gtk/gtk_backend.cpp", "#include <gtk/gtk.h>", False),
    ("platform/win32/backend/gtk/gtk_backend.cpp", "#include <X11/Xlib.h>", False),
    ("platform/win32/backend/gtk/gtk_backend.cpp", '#include "platform/base/text.h"', False),
    ("platform/win32/backend/headless/headless.cpp", '#include "platform/win32/gdi/gdi.h"', False),
    ("platform/win32/backend/headless/snapshot.cpp", '#include "platform/win32/user/window_internal.h"', True),
    ("platform/services/net.cpp", '#include "platform/win32/kernel/files.h"', False),
    ("platform/services/net.cpp", '#include "platform/win32/gdi/gdi.h"', True),
    ("platform/services/net.cpp", "#include <glib.h>", True),
    ("platform/framework/framework.cpp", '#include "platform/win32/user/window.h"', False),
    ("platform/framework/framework.cpp", '#include "platform/services/net.h"', True),
    ("platform/framework/framework.cpp", '#include "platform/win32/gdi/gdi_table.h"', True),
    ("platform/newfolder/x.cpp", '#include "platform/base/text.h"', True),
    ("updater/app/dialog.cpp", '#include "platform/framework/framework.h"', False),
    ("updater/app/dialog.cpp", '#include "platform/win32/user/window_internal.h"', True),
    ("updater/app/dialog.cpp", '#include "platform/nowhere.h"', True),
    ("updater/engine/install.cpp", '#include "platform/services/net.h"', False),
    ("updater/engine/queue.cpp", '#include "platform/win32/user/window.h"', True),
    ("updater/log/update_log.cpp", '#include "platform/services/net.h"', True),
    ("tools/publish/main.cpp", '#include "platform/win32/kernel/files.h"', False),
    ("tools/publish/main.cpp", '#include "platform/win32/gdi/gdi.h"', True),
    ("launcher/main.cpp", "#  include <gdk/gdk.h>", True),
    ("launcher/main.cpp", '#include "platform/windows/system.h"', True),
    ("platform/framework/dialog.cpp", '#include "platform/windows/system.h"', True),
    ("platform/windows/win32/kernel/files.cpp", '#include "platform/windows/system.h"', False),
    ("platform/windows/win32/kernel/files.cpp", '#include "platform/base/errors.h"', False),
    ("platform/windows/win32/kernel/files.cpp", '#include "platform/win32/user/window.h"', True),
    ("platform/windows/framework/dialog.cpp", '#include "platform/framework/framework_internal.h"', False),
    ("platform/windows/framework/dialog.cpp", '#include "platform/services/net.h"', True),
    ("platform/windows/include/platform/win32/user/window.h", '#include "platform/windows/system.h"', False),
    ("platform/windows/include/platform/base/wintypes.h", '#include "platform/win32/kernel/files.h"', True),
    ("platform/windows/elsewhere/x.cpp", '#include "platform/base/text.h"', True),
    ("launcher/main.cpp", '#include "platform/win32/backend/gtk/gtk_backend.h"', False),
    # The product's names and texts: the platform's base and nothing else of ours.
    ("product/texts.cpp", '#include "platform/base/text.h"', False),
    ("product/texts.cpp", '#include "platform/win32/kernel/files.h"', True),
    ("product/texts.cpp", '#include "product/product.h"', False),
    ("product/texts.cpp", '#include "updater/log/update_log.h"', True),
    # The updater's folders, each down its row.
    ("updater/log/update_log.cpp", '#include "product/texts.h"', False),
    ("updater/log/update_log.cpp", '#include "updater/engine/names.h"', True),
    ("updater/engine/install.cpp", '#include "updater/log/update_log.h"', False),
    ("updater/engine/fetch/fetch_task.cpp", '#include "updater/engine/task.h"', False),
    ("updater/engine/update/update_engine.cpp", '#include "updater/engine/fetch/transfer.h"', False),
    ("updater/engine/fetch/fetch_task.cpp", '#include "updater/engine/install/installation.h"', True),
    ("updater/engine/install/installation.cpp", '#include "updater/engine/update/update_engine.h"', True),
    ("updater/engine/digest.cpp", '#include "updater/engine/fetch/transfer.h"', True),
    ("updater/engine/install.cpp", '#include "product/product.h"', False),
    ("updater/engine/install.cpp", "#include <updater/app/update_dialog.h>", True),
    ("updater/engine/install.cpp", '#include "updater/skin/skin_button.h"', True),
    ("updater/engine/install.cpp", '#include "updater/res/resource_ids.h"', True),
    ("updater/engine/install.cpp", '#include "launcher/launcher_app.h"', True),
    ("updater/res/update_dialog_template.cpp", '#include "updater/res/resource_ids.h"', False),
    ("updater/res/update_dialog_template.cpp", '#include "updater/skin/skin_button.h"', True),
    ("updater/skin/skin_button.cpp", '#include "updater/res/resource_ids.h"', False),
    ("updater/skin/skin_button.cpp", '#include "product/texts.h"', False),
    ("updater/skin/skin_button.cpp", '#include "updater/engine/names.h"', True),
    ("updater/skin/skin_button.cpp", '#include "updater/app/update_dialog.h"', True),
    ("updater/app/update_dialog.cpp", '#include "updater/skin/skin_button.h"', False),
    ("updater/app/update_dialog.cpp", '#include "updater/engine/downloader.h"', False),
    ("updater/app/update_dialog.cpp", '#include "updater/log/update_log.h"', False),
    ("updater/app/update_dialog.cpp", '#include "updater/res/resource_ids.h"', False),
    ("updater/app/update_dialog.cpp", '#include "product/texts.h"', False),
    ("updater/app/update_dialog.cpp", '#include "launcher/launcher_app.h"', True),
    ("updater/app/update_dialog.cpp", '#include "tools/publish/pack.h"', True),
    ("updater/newfolder/x.cpp", '#include "product/texts.h"', True),
    # The engine's stages: each down its own row, which the engine's shared folder does not widen.
    ("updater/engine/check/check.cpp", '#include "updater/engine/plan/plan.h"', False),
    ("updater/engine/check/check.cpp", '#include "updater/engine/names.h"', False),
    ("updater/engine/plan/plan.cpp", '#include "updater/engine/names.h"', False),
    ("updater/engine/plan/plan.cpp", '#include "updater/engine/check/read_manifest.h"', True),
    ("updater/engine/plan/plan.cpp", '#include "updater/app/update_dialog.h"', True),
    ("updater/engine/names.cpp", '#include "updater/engine/check/check.h"', True),
    ("updater/app/update_dialog.cpp", '#include "updater/engine/check/check.h"', False),
    # The launcher, the publisher and the engine's tests: anything of ours but what they name.
    ("launcher/launcher_dialog.cpp", '#include "product/texts.h"', False),
    ("launcher/launcher_dialog.cpp", '#include "updater/app/update_dialog.h"', True),
    ("launcher/launcher_dialog.cpp", '#include "updater/engine/names.h"', True),
    ("launcher/launcher_dialog.cpp", '#include "updater/skin/skin_button.h"', True),
    ("launcher/res/launcher_template.cpp", '#include "updater/skin/skin_button.h"', True),
    ("tools/publish/pack.cpp", '#include "updater/engine/names.h"', False),
    ("tools/publish/pack.cpp", '#include "updater/app/update_address.h"', True),
    ("tools/publish/pack.cpp", '#include "updater/skin/skin_button.h"', True),
    ("tests/engine/install_installation_test.cpp", '#include "updater/engine/install.h"', False),
    ("tests/engine/install_installation_test.cpp", '#include "tests/support/test_support.h"', False),
    ("tests/engine/install_installation_test.cpp", '#include "updater/app/update_dialog.h"', True),
    ("tests/app/update_dialog_test.cpp", '#include "updater/app/update_dialog.h"', False),
    ("tests/fuzz/manifest.cpp", '#include "updater/app/update_address.h"', False),
]


def run(tree):
    return subprocess.run(
        [sys.executable, str(SCRIPT), str(tree)], capture_output=True, text=True, check=False
    )


def make_tree(root, files):
    (root / "platform").mkdir(parents=True)
    (root / "platform" / "README.md").write_text("# the map\n")
    for rel, text in files.items():
        path = root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


def main():
    failures = []
    for rel, line, refused in CASES:
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp)
            make_tree(root, {rel: "// a file\n" + line + "\n"})
            result = run(root)
            if (result.returncode != 0) != refused:
                failures.append(f"{rel}: {line}: exit {result.returncode}\n{result.stdout}")
            elif refused and f"{rel}:2:" not in result.stdout:
                failures.append(f"{rel}: {line}: not named with its line\n{result.stdout}")

    # Not a source tree: a usage error, not a pass.
    with tempfile.TemporaryDirectory() as tmp:
        result = run(pathlib.Path(tmp))
        if result.returncode != 2:
            failures.append(f"a folder without platform/README.md: exit {result.returncode}")

    for failure in failures:
        print(failure)
    print(f"{len(CASES) + 1 - len(failures)} of {len(CASES) + 1} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

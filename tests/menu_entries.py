#!/usr/bin/python3
"""Lists the entries of the applications menu of a layout, the root menu file named by the
argument (gnome-applications.menu, xfce-applications.menu, ...), as GNOME's menu library
(gnome-menus) builds it from the XDG places of the environment, one a line: its sub-menus, each
as its shown name and its .directory file's name in brackets, joined by '/', a tab, and its
desktop file. Exits 1 when the menu cannot be loaded."""
import os
import sys

import gi

gi.require_version("GMenu", "3.0")
from gi.repository import GMenu  # noqa: E402


def walk(directory, path):
    it = directory.iter()
    while True:
        kind = it.next()
        if kind == GMenu.TreeItemType.INVALID:
            return
        if kind == GMenu.TreeItemType.DIRECTORY:
            sub = it.get_directory()
            described = os.path.basename(sub.get_desktop_file_path() or "")
            walk(sub, f"{path}{'/' if path else ''}{sub.get_name()}[{described}]")
        elif kind == GMenu.TreeItemType.ENTRY:
            print(path, it.get_entry().get_desktop_file_path(), sep="\t")


def main():
    layout = sys.argv[1]
    # As the desktop's session sets it: its menu is then the main one, which merges the menu
    # files of applications-merged.
    os.environ["XDG_MENU_PREFIX"] = layout[: -len("applications.menu")]
    tree = GMenu.Tree.new(layout, GMenu.TreeFlags.NONE)
    try:
        tree.load_sync()
    except Exception as error:  # the library's GError
        print(error, file=sys.stderr)
        return 1
    walk(tree.get_root_directory(), "")
    return 0


if __name__ == "__main__":
    sys.exit(main())

Tessra's command interpreter.

When the door runs this file as a DOS program, the platform starts the
host's shell instead ($SHELL, else /bin/sh): "/C command" becomes the
shell's -c command, no /C an interactive shell. The file itself is never
executed; it only has to exist where COMSPEC or PATH finds it.

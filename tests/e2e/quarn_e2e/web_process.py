"""The app's web processes, found in its process tree by the kernel's short name of the engine's
web process (the agent's tree left out)."""
from . import sockets

WEB_PROCESS = "WebKitWebProces"  # the kernel keeps 15 characters of a program's name


def command_name(pid):
    try:
        with open(f"/proc/{pid}/comm", encoding="utf-8") as file:
            return file.read().strip()
    except FileNotFoundError:
        return ""


def web_processes(app):
    agents = [pid for pid, _ in app.agent_children()]
    return [pid for pid in sockets.process_tree(app.pid, leave_out=agents)
            if command_name(pid).startswith(WEB_PROCESS)]

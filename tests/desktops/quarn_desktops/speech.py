"""A real screen reader whose speech lands in a file: Orca, with speech-dispatcher configured for
the session's user alone (its configuration in XDG_CONFIG_HOME, its socket in XDG_RUNTIME_DIR)
whose only output module is the generic one, running a command that appends each utterance to a
log as one line. Orca allows one instance per user and `--replace` ends every one of that user,
so each lane runs as a user of its own and Orca is started and stopped as the lane's own child."""
import os
import subprocess
import time

from quarn_e2e import processes
from quarn_e2e.waiting import wait_until

MODULE = "quarn-log"
ORCA = "/usr/bin/orca"
SPEECH_DISPATCHER = "/usr/bin/speech-dispatcher"
START_SECONDS = 60  # a cap for Orca's first words on a loaded machine


def configure(home, config_home, log):
    """Writes the user's speech-dispatcher configuration: utterances go to `log`, one a line.
    The module opens a sound device all the same, and fails without one: libao's null device."""
    with open(os.path.join(home, ".libao"), "w", encoding="utf-8") as libao:
        libao.write("default_driver=null\n")
    folder = os.path.join(config_home, "speech-dispatcher")
    os.makedirs(os.path.join(folder, "modules"), exist_ok=True)
    with open(os.path.join(folder, "speechd.conf"), "w", encoding="utf-8") as conf:
        conf.write(f'AddModule "{MODULE}" "sd_generic" "{MODULE}.conf"\n'
                   f'DefaultModule {MODULE}\n'
                   f'LanguageDefaultModule "en" "{MODULE}"\n'
                   'DefaultLanguage "en"\n'
                   'AudioOutputMethod "libao"\n')
    with open(os.path.join(folder, "modules", f"{MODULE}.conf"), "w", encoding="utf-8") as conf:
        # sd_generic puts the text in place of $DATA, inside the single quotes.
        conf.write(f"GenericExecuteSynth \"printf '%s\\\\n' '$DATA' >> {log}\"\n"
                   'AddVoice "en" "MALE1" "log"\n'
                   'GenericLanguage "en" "en" "utf-8"\n')


class Speech:
    def __init__(self, folders, logs):
        self.logs = logs
        self.log = os.path.join(logs, "speech.log")
        open(self.log, "w", encoding="utf-8").close()
        configure(folders.home, folders.xdg["XDG_CONFIG_HOME"], self.log)
        self.orca = None

    def lines(self):
        with open(self.log, encoding="utf-8", errors="replace") as log:
            return [line.rstrip("\n") for line in log]

    def debug_file(self):
        """Orca's own account of each event and what it spoke for it, one file per start."""
        self.starts = getattr(self, "starts", 0) + 1
        return os.path.join(self.logs, f"orca-debug-{self.starts}.txt")

    def start_orca(self, env):
        """Starts Orca and waits until it has spoken (its greeting, or what has focus)."""
        assert self.orca is None, "one Orca per user"
        mark = len(self.lines())
        with open(os.path.join(self.logs, "orca.log"), "ab") as log:
            self.orca = processes.spawn([ORCA, f"--debug-file={self.debug_file()}"], env=env,
                                        stdout=log, stderr=subprocess.STDOUT)
        wait_until(lambda: len(self.lines()) > mark, bool, START_SECONDS, "Orca's first words")
        return mark

    def stop_orca(self):
        if self.orca is not None:
            processes.stop(self.orca)
            self.orca = None

    def wait_spoken(self, text, since, timeout):
        """Waits until `text` is one of the lines spoken after line `since`; gives those lines."""
        return wait_until(lambda: self.lines()[since:], lambda seen: any(text in line for line in seen),
                          timeout, f"Orca to say {text!r}")

    def quiet(self, seconds=1.0):
        time.sleep(seconds)

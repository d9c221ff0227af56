# Runs the command it is given (`perl refuse_netlink.pl PROGRAM ARGS...`) with socket(AF_NETLINK,
# ...) refused, as a hardened service or a container may run the agent: a seccomp filter, which
# the command and all it starts keep. The command takes this program's place (same process).
use strict;
use warnings;
use POSIX ();

my %calls = (    # audit architecture, prctl's number
  x86_64 => [0xc000003e, 157, 41],
  aarch64 => [0xc00000b7, 167, 198],
);
my $machine = (POSIX::uname())[4];
my $call = $calls{$machine} or die "refuse_netlink: no filter for $machine\n";
my ($audit_arch, $prctl, $socket) = @$call;
my @filter = (
  [0x20, 0, 0, 4],                 # A = the call's architecture
  [0x15, 0, 5, $audit_arch],       # another: allowed
  [0x20, 0, 0, 0],                 # A = the call's number
  [0x15, 0, 3, $socket],           # not socket(): allowed
  [0x20, 0, 0, 16],                # A = its first argument, the address family
  [0x15, 0, 1, 16],                # not AF_NETLINK: allowed
  [0x06, 0, 0, 0x00050000 | 97],   # refused with EAFNOSUPPORT
  [0x06, 0, 0, 0x7fff0000],        # allowed
);
my $program = join '', map { pack('S C C L', @$_) } @filter;
my $fprog = pack('S x6 P', scalar(@filter), $program);
syscall($prctl, 38, 1, 0, 0, 0) == 0 or die "refuse_netlink: PR_SET_NO_NEW_PRIVS: $!\n";
syscall($prctl, 22, 2, $fprog, 0, 0) == 0 or die "refuse_netlink: PR_SET_SECCOMP: $!\n";
exec { $ARGV[0] } @ARGV or die "refuse_netlink: $ARGV[0]: $!\n";

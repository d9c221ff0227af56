# Who owns the peer socket of each of the agent's new connections, asked of the kernel's socket
# diagnostics (NETLINK_SOCK_DIAG, inet_diag_req_v2 for one exact address and port pair): a hash
# look-up, so its cost does not grow with the number of sockets on the machine, unlike reading
# /proc/net/tcp. Node has no netlink sockets, so the agent keeps this small program beside it
# (perl-base is part of every Debian system).
#
# Protocol, one round per line on standard input:
#   in:  "<peer address> <peer port> <our address> <our port>" four words per connection, all on
#        one line (IPv4 dotted quads, decimal ports)
#   out: one line with one word per connection, in the same order: the owner's uid, or "-" when
#        the kernel has no such socket, no owner to tell (an orphaned socket) or no answer
# "ready" is printed once the diagnostics socket is open; the program exits at end of input.
use strict;
use warnings;
use Socket qw(SOCK_DGRAM inet_aton);

my $AF_NETLINK = 16;
my $NETLINK_SOCK_DIAG = 4;
my $SOCK_DIAG_BY_FAMILY = 20;
my $NLM_F_REQUEST = 1;
my $AF_INET = 2;
my $IPPROTO_TCP = 6;
my $ALL_STATES = 0xffffffff;
my $NO_COOKIE = 0xffffffff;
my $MSG_DONTWAIT = 0x40;
my $HEADER_BYTES = 16;    # struct nlmsghdr
my $ANSWER_BYTES = 72;    # struct inet_diag_msg
my $UID_OFFSET = $HEADER_BYTES + 64;    # idiag_uid, then idiag_inode

socket(my $netlink, $AF_NETLINK, SOCK_DGRAM, $NETLINK_SOCK_DIAG) or exit 1;
my $kernel = pack('S x2 L L', $AF_NETLINK, 0, 0);
my $sequence = 0;
$| = 1;
print "ready\n";

# The socket whose own end is the peer's address and port and whose other end is ours.
sub owner {
  my ($peer, $peer_port, $ours, $our_port) = @_;
  my $peer_bytes = inet_aton($peer);
  my $our_bytes = inet_aton($ours);
  return '-' unless defined $peer_bytes && defined $our_bytes;
  $sequence = ($sequence + 1) & 0xffffffff;
  my $body = pack('C C C x L n n a4 x12 a4 x12 L L L', $AF_INET, $IPPROTO_TCP, 0, $ALL_STATES,
                  $peer_port, $our_port, $peer_bytes, $our_bytes, 0, $NO_COOKIE, $NO_COOKIE);
  my $request = pack('L S S L L', $HEADER_BYTES + length($body), $SOCK_DIAG_BY_FAMILY,
                     $NLM_F_REQUEST, $sequence, 0) . $body;
  return '-' unless defined send($netlink, $request, 0, $kernel);
  # The kernel answers while it handles the request, so the answer is queued by now: never wait.
  # An answer to an earlier look-up that came late is skipped by its sequence number.
  for (;;) {
    my $answer = '';
    return '-' unless defined recv($netlink, $answer, 8192, $MSG_DONTWAIT);
    next if length($answer) < $HEADER_BYTES;
    my (undef, $type, undef, $answered) = unpack('L S S L', $answer);
    next if $answered != $sequence;
    # An error message (no such socket) or one too short to hold an owner.
    return '-' if $type != $SOCK_DIAG_BY_FAMILY || length($answer) < $HEADER_BYTES + $ANSWER_BYTES;
    my ($uid, $inode) = unpack('L L', substr($answer, $UID_OFFSET, 8));
    # No inode: the process let go of the socket, nobody owns it any more.
    return $inode == 0 ? '-' : $uid;
  }
}

while (my $line = <STDIN>) {
  my @words = split ' ', $line;
  my @owners;
  while (@words >= 4) {
    my ($peer, $peer_port, $ours, $our_port) = splice(@words, 0, 4);
    push @owners, owner($peer, $peer_port, $ours, $our_port);
  }
  print join(' ', @owners), "\n";
}

#!/usr/bin/perl
# The other side of the DomainKeys interoperability test, on Mail::DKIM.
#   dk_peer.pl sign KEYFILE DOMAIN SELECTOR METHOD WITHHEADERS < message
#     prints the DomainKey-Signature header line it makes
#   dk_peer.pl verify PORT < message
#     verifies the DomainKey signatures with the key records served by the
#     DNS server on 127.0.0.1:PORT; prints one line per signature:
#     "<result> <details>"
use strict;
use warnings;
use Mail::DKIM::Signer;
use Mail::DKIM::Verifier;
use Mail::DKIM::DkSignature;
use Mail::DKIM::PrivateKey;
use Mail::DKIM::DNS;
use Net::DNS::Resolver;

binmode STDIN;
binmode STDOUT;
my $mode = shift @ARGV;
local $/;
my $message = <STDIN>;
# Mail::DKIM wants CR LF line ends.
$message =~ s/\r?\n/\r\n/g;

if ($mode eq 'sign') {
    my ($keyfile, $domain, $selector, $method, $withHeaders) = @ARGV;
    # The key file has CR LF line ends, which Mail::DKIM's own file reader
    # keeps inside the key; hand it the Base64 body instead.
    open my $in, '<', $keyfile or die "cannot read $keyfile: $!\n";
    binmode $in;
    my $pem = <$in>;
    close $in;
    my $body = join '', grep { !/^-----/ } split /\r?\n/, $pem;
    my $signer = Mail::DKIM::Signer->new(
        Key    => Mail::DKIM::PrivateKey->load(Data => $body),
        Policy  => sub {
            my $dkim = shift;
            $dkim->add_signature(Mail::DKIM::DkSignature->new(
                Algorithm => 'rsa-sha1',
                Method    => $method,
                Domain    => $domain,
                Selector  => $selector,
                ($withHeaders ? (Headers => $dkim->headers) : ()),
            ));
            return;
        });
    $signer->PRINT($message);
    $signer->CLOSE;
    print $signer->signature->as_string, "\r\n";
} elsif ($mode eq 'verify') {
    my ($port) = @ARGV;
    Mail::DKIM::DNS::resolver(Net::DNS::Resolver->new(
        nameservers => ['127.0.0.1'], port => $port, recurse => 1, udp_timeout => 5, tcp_timeout => 5));
    my $verifier = Mail::DKIM::Verifier->new;
    $verifier->PRINT($message);
    $verifier->CLOSE;
    my @signatures = $verifier->signatures;
    print "none no signature\n" unless @signatures;
    for my $s (@signatures) {
        printf "%s %s\n", $s->result, ($s->result_detail || '');
    }
} else {
    die "usage: dk_peer.pl sign|verify ...\n";
}

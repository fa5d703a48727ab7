From oakhub!olga Sat Mar  9 08:05:40 1996 remote from oakhub
From: Olga Brandt <olga@oakhub.uucp>
To: bert@elmbox.uucp
Subject: Re: chess problem

Bert, the knight move works: Nf6 and white cannot hold the pawn.

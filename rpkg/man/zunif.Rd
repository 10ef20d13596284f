\name{zunif}
\alias{zunif}
\title{Uniform Numbers of the Package's Generator}
\description{
  Draws uniform numbers from the small multiplicative congruential generator
  (modulus 99730, multiplier 3432) that the solver of \code{\link{crq.fit}}
  uses to break ties.
}
\usage{
zunif(n, seed = NULL)
}
\arguments{
  \item{n}{number of values, a whole number \eqn{\ge 0}{>= 0}.}
  \item{seed}{\code{NULL} to go on with the generator's sequence, or a whole
    number in 1..99729 other than 49865 (whose sequence is all zero) to
    reseed the generator before the first value.}
}
\details{
  The generator has one state shared by all calls in the session, the
  solver's included: its state \eqn{s} becomes \eqn{3432 s \bmod 99730}{3432
  s mod 99730} at each draw and the value is the new state divided by 99730,
  so the values lie in \eqn{[0, 1)} on a grid of step 1/99730.  After the
  package is loaded the state is 2.  The sequences have periods of at most
  9972 values, so the generator serves tie-breaking, not simulation.
}
\value{
  A numeric vector of \code{n} values in \eqn{[0, 1)}.
}
\seealso{\code{\link{crq.control}} (its \code{seed})}
\examples{
zunif(3, seed = 12345)
zunif(2)                # continues the sequence
zunif(3, seed = 12345)  # the same three values again
}
\keyword{distribution}
